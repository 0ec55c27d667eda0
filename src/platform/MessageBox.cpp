#include "platform/MessageBox.h"

#include <QApplication>
#include <QMessageBox>

namespace halvex {
namespace {
MessageBoxHandler& Installed() {
  static MessageBoxHandler handler;
  return handler;
}
bool messagesOnStandardError = false;
}  // namespace

void ShowMessage(const QString& text, MessageIcon icon, const QString& title,
                 const QString& informative) {
  if (Installed()) {
    Installed()(text, icon, title, informative);
    return;
  }
  QMessageBox box(icon == MessageIcon::Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon,
                  title, text, QMessageBox::Ok, QApplication::activeWindow());
  if (!informative.isEmpty()) box.setInformativeText(informative);
  box.exec();
}

void ShowMessageWithoutWaiting(const QString& text, MessageIcon icon, const QString& title) {
  if (Installed()) {
    Installed()(text, icon, title, QString());
    return;
  }
  auto* box =
      new QMessageBox(icon == MessageIcon::Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon,
                      title, text, QMessageBox::Ok, QApplication::activeWindow());
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::ApplicationModal);
  box->open();
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  MessageBoxHandler previous = std::move(Installed());
  Installed() = std::move(handler);
  return previous;
}

bool MessagesOnStandardError() { return messagesOnStandardError; }

void SetMessagesOnStandardError(bool on) { messagesOnStandardError = on; }

}  // namespace halvex
