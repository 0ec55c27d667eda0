/*
 * Passes each request for a save path to the installed handler, or to Qt's own file dialog when
 * none is set.
 */
#include "platform/SaveFileDialog.h"

#include <QFileDialog>

namespace halvex {
namespace {
SaveFileDialogHandler& Installed() {
  // Built on first use, so a handler can be installed even during another file's static
  // initialisation.
  static SaveFileDialogHandler handler;
  return handler;
}
}  // namespace

QString AskSaveFileName(QWidget* parent, const QString& caption, const QString& suggestedPath,
                        const QString& filter) {
  if (Installed()) return Installed()(parent, caption, suggestedPath, filter);
  return QFileDialog::getSaveFileName(parent, caption, suggestedPath, filter);
}

SaveFileDialogHandler SetSaveFileDialogHandler(SaveFileDialogHandler handler) {
  SaveFileDialogHandler previous = std::move(Installed());
  Installed() = std::move(handler);
  return previous;
}

}  // namespace halvex
