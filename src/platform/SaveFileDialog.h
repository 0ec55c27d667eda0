#pragma once
// The one way the program asks where to save a file; tests install a
// handler that answers at once, so no test waits for a human.

#include <QString>
#include <functional>

class QWidget;

namespace halvex {

// The chosen path, or empty when the user cancelled.
using SaveFileDialogHandler = std::function<QString(
    QWidget* parent, const QString& caption, const QString& suggestedPath, const QString& filter)>;

QString AskSaveFileName(QWidget* parent, const QString& caption, const QString& suggestedPath,
                        const QString& filter);

// Installs a handler (empty restores the real dialog) and returns the previous.
SaveFileDialogHandler SetSaveFileDialogHandler(SaveFileDialogHandler handler);

}  // namespace halvex
