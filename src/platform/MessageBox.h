#pragma once
// The one way the program shows a message box; tests install a recorder.

#include <QString>
#include <functional>

namespace halvex {

enum class MessageIcon { None, Exclamation };

inline const QString kApplicationTitle = QStringLiteral("Halvex");

using MessageBoxHandler = std::function<void(const QString& text, MessageIcon icon,
                                             const QString& title, const QString& informative)>;

// Shows a modal box with an OK button and returns when it has been closed.
// The informative text, when given, stands under the main text: what went
// wrong in detail and what to do.
void ShowMessage(const QString& text, MessageIcon icon = MessageIcon::None,
                 const QString& title = kApplicationTitle, const QString& informative = {});

// The same box, modal for input, but returning at once: for a box that a
// ping run must not wait behind (the run's loop would be held inside its
// wait). It deletes itself when closed. Tests see it through the same handler.
void ShowMessageWithoutWaiting(const QString& text, MessageIcon icon = MessageIcon::None,
                               const QString& title = kApplicationTitle);

// Installs a handler (empty restores the real box) and returns the previous.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// True while the installed handler writes every message on standard error
// (a run without a window): code that would also write its message there
// for a terminal leaves that to the handler, so nothing is said twice.
bool MessagesOnStandardError();
void SetMessagesOnStandardError(bool on);

}  // namespace halvex
