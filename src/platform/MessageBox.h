#pragma once
// The one way the program shows a message box; tests install a recorder.

#include <QString>
#include <functional>

namespace halvex {

enum class MessageIcon { None, Exclamation };

inline const QString kApplicationTitle = QStringLiteral("Halvex");

using MessageBoxHandler =
    std::function<void(const QString& text, MessageIcon icon, const QString& title)>;

// Shows a modal box with an OK button and returns when it has been closed.
void ShowMessage(const QString& text, MessageIcon icon = MessageIcon::None,
                 const QString& title = kApplicationTitle);

// Installs a handler (empty restores the real box) and returns the previous.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace halvex
