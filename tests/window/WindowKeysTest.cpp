// Enter and Esc on the shown main window, pressed on whatever has the focus,
// the focus moved with Tab as a user moves it.
#include <QApplication>
#include <QDialog>
#include <QTest>

#include "WindowFixture.h"
#include "about/HalvexAbout.h"
#include "log/File2Save.h"

namespace halvex::test {
namespace {

class WindowKeys : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }

  // Presses Tab on the focused widget until `target` has the focus.
  void TabTo(QWidget* target) {
    // A closed dialog gives the activation back to the main window.
    QApplication::setActiveWindow(window.get());
    for (int presses = 0; presses < 60 && QApplication::focusWidget() != target; ++presses) {
      QWidget* focused = QApplication::focusWidget();
      ASSERT_NE(focused, nullptr);
      QTest::keyClick(focused, Qt::Key_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), target) << target->objectName().toStdString();
  }

  void PressOnFocused(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); }
};

TEST_F(WindowKeys, EnterOnAFocusedPushButtonPressesThatButtonAndStartsNoRun) {
  struct Case {
    const char* button;
    std::function<bool(const QString& dialogClass)> pressed;
  };
  const Case cases[] = {
      {"FileSaved",
       [this](const QString&) {
         return processes.started.size() == 1 && processes.started[0].program == "xdg-open";
       }},
      {"SaveLogFile",
       [](const QString& dialogClass) { return dialogClass == "halvex::File2Save"; }},
      {"Help", [](const QString& dialogClass) { return dialogClass == "halvex::HalvexAbout"; }},
      {"ExitButton", [this](const QString&) { return window->Ending(); }},
  };
  // A run started by mistake ends at its first echo, so the test reports it.
  engine.onEcho = [this](int) { Later([this] { Click("StopPing"); }); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    processes.started.clear();
    Find<QComboBox>("IPList")->setEditText("127.0.0.1");
    TabTo(Find<QPushButton>(c.button));
    if (HasFatalFailure()) return;
    // A dialog that the key opens is noted and closed from inside its own loop.
    QString dialogClass;
    QTimer::singleShot(0, [&dialogClass] {
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        dialogClass = QString::fromLatin1(dialog->metaObject()->className());
        dialog->reject();
      }
    });
    PressOnFocused(Qt::Key_Return);
    QTest::qWait(0);
    EXPECT_TRUE(c.pressed(dialogClass)) << "dialog: " << dialogClass.toStdString();
    EXPECT_TRUE(engine.sent.isEmpty()) << "Enter started a ping run";
    EXPECT_EQ(LogBytes(), QByteArray()) << "a run header was written";
    EXPECT_FALSE(Find<QPushButton>("StartPing")->isHidden());
  }
}

TEST_F(WindowKeys, EnterElsewhereStartsThePingAndEscStopsIt) {
  engine.after.status = 0;
  for (const char* where : {"StopAfterError", "Bytes2Send", "HighPer", "DataType0"}) {
    SCOPED_TRACE(where);
    engine.sent.clear();
    Find<QComboBox>("IPList")->setEditText("127.0.0.1");
    TabTo(Find<QWidget>(where));
    if (HasFatalFailure()) return;
    engine.At(2, [this] { Later([this] { PressOnFocused(Qt::Key_Escape); }); });
    PressOnFocused(Qt::Key_Return);
    EXPECT_EQ(engine.sent.size(), 3);
    EXPECT_FALSE(Find<QPushButton>("StartPing")->isHidden());
    engine.script.clear();
  }
}

TEST_F(WindowKeys, EnterOnFocusedStopPingStopsTheRun) {
  engine.after.status = 0;
  Find<QComboBox>("IPList")->setEditText("127.0.0.1");
  engine.At(1, [this] {
    Later([this] {
      auto* stop = Find<QPushButton>("StopPing");
      stop->setFocus(Qt::TabFocusReason);
      PressOnFocused(Qt::Key_Return);
    });
  });
  // Should Enter miss Stop Ping, the run still ends and the count tells.
  engine.At(20, [this] { Later([this] { Click("StopPing"); }); });
  TabTo(Find<QPushButton>("StartPing"));
  if (HasFatalFailure()) return;
  PressOnFocused(Qt::Key_Return);
  EXPECT_EQ(engine.sent.size(), 2);
  EXPECT_FALSE(Find<QPushButton>("StartPing")->isHidden());
}

}  // namespace
}  // namespace halvex::test
