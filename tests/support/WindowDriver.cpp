// The real main window with the real echo engine and the same session-end
// wiring as the program, driven by lines on standard input as a user would
// drive it; for tests that need the window in a process of its own (signals,
// another user, another network namespace). Commands, one per line:
//   type <text>           keys to the focused widget
//   key Return|Escape|Tab  one key to the focused widget
//   focus <control>       gives the named control the keyboard focus
//   click <button>        clicks the named button
// Each command runs from the event loop, so a click on Start Ping runs the
// whole ping run there and later commands arrive in its yields.
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "window/HalvexMain.h"
#include "echo/IcmpEchoEngine.h"
#include "platform/SessionEndSignals.h"

namespace {

QWidget* Focused(QWidget& window) {
  QWidget* widget = QApplication::focusWidget();
  return widget ? widget : &window;
}

void Run(halvex::HalvexMain& window, const QString& line) {
  const QString command = line.section(u' ', 0, 0);
  const QString argument = line.section(u' ', 1);
  if (command == u"type") {
    QTest::keyClicks(Focused(window), argument);
  } else if (command == u"key") {
    const Qt::Key key = argument == u"Return"   ? Qt::Key_Return
                        : argument == u"Escape" ? Qt::Key_Escape
                                                : Qt::Key_Tab;
    QTest::keyClick(Focused(window), key);
  } else if (command == u"focus") {
    if (auto* widget = window.findChild<QWidget*>(argument)) {
      widget->setFocus();
      if (auto* box = qobject_cast<QComboBox*>(widget); box && box->lineEdit())
        box->lineEdit()->selectAll();
      else if (auto* edit = qobject_cast<QLineEdit*>(widget))
        edit->selectAll();
    }
  } else if (command == u"click") {
    if (auto* button = window.findChild<QPushButton*>(argument)) button->click();
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  halvex::IcmpEchoEngine engine;
  halvex::HalvexMain window(engine);
  halvex::CloseOnSessionEnd(window);
  window.show();
  window.activateWindow();

  QByteArray pending;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[4096];
    const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
    if (count <= 0) {
      input.setEnabled(false);  // the test closed its end; the window stays
      return;
    }
    pending.append(buffer, count);
    qsizetype end;
    while ((end = pending.indexOf('\n')) >= 0) {
      const QString line = QString::fromUtf8(pending.left(end));
      pending.remove(0, end + 1);
      // Out of this handler first, so a ping run does not sit inside it.
      QTimer::singleShot(0, &window, [&window, line] { Run(window, line); });
    }
  });
  std::puts("ready");
  std::fflush(stdout);
  return app.exec();
}
