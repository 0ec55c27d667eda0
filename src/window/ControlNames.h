#pragma once
// What screen readers hear: every control of the main window named, its
// labels tied to their boxes, the window announced as a window, and the
// state that the Pass and Fail colours show told in words.

#include <QLabel>
#include <QString>

namespace Ui {
class HalvexMain;
}

namespace halvex {

namespace EchoStateText {
inline const QString Idle = QStringLiteral("Not pinging");
inline const QString Answered = QStringLiteral("The last echo was answered");
inline const QString Failed = QStringLiteral("The last echo failed");
}  // namespace EchoStateText

// A label's text as a name: without the trailing colon and blanks.
QString NameFromLabel(const QLabel& label);

// Names the controls and ties the labels to them; the window's role comes
// from a factory that this installs once.
void NameMainWindowControls(QWidget& window, ::Ui::HalvexMain& ui);

// Follows a label whose text changes (the host box's label does).
void NameFromBuddy(const QLabel& label);

}  // namespace halvex
