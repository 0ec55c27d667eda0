// The main window together with the host history, the log file chooser and
// the About dialog: what a user sees when these meet.
#include <QApplication>
#include <QDialog>
#include <QTest>

#include "WindowFixture.h"
#include "about/HalvexAbout.h"
#include "support/Polling.h"

namespace halvex::test {
namespace {

using WindowRooms = WindowFixture;

QByteArray FileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs `action` on the modal dialog that the next click opens.
void OnNextDialog(std::function<void(QDialog*)> action) {
  QTimer::singleShot(0, [action] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    action(dialog);
  });
}

TEST_F(WindowRooms, FirstRunOfAHostStartsTheHistoryFile) {
  auto* hosts = Find<QComboBox>("IPList");
  EXPECT_EQ(hosts->count(), 1);
  EXPECT_TRUE(hosts->currentText().isEmpty());
  Later([this] { Click("StopPing"); });
  StartRun("127.0.0.1");
  EXPECT_EQ(FileBytes("lastping"), "\r\n127.0.0.1\r\n");
  EXPECT_EQ(hosts->count(), 2);
  EXPECT_EQ(hosts->currentIndex(), 1);
  EXPECT_EQ(hosts->currentText(), "127.0.0.1");

  // The same host again leaves the file alone (a marker line would vanish on a rewrite).
  QFile marked("lastping");
  ASSERT_TRUE(marked.open(QIODevice::WriteOnly));
  marked.write("marker\r\n127.0.0.1\r\n");
  marked.close();
  Later([this] { Click("StopPing"); });
  StartRun("127.0.0.1");
  EXPECT_EQ(FileBytes("lastping"), "marker\r\n127.0.0.1\r\n");
  EXPECT_EQ(hosts->currentText(), "127.0.0.1");
}

TEST_F(WindowRooms, HistoryIsOfferedAtLoadNewestFirst) {
  window.reset();
  QFile file("lastping");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("\r\n127.0.0.2\r\n127.0.0.3\r\n");
  file.close();
  window = std::make_unique<HalvexMain>(engine, CRegional());
  auto* hosts = Find<QComboBox>("IPList");
  ASSERT_EQ(hosts->count(), 3);
  EXPECT_EQ(hosts->itemText(1), "127.0.0.2");
  EXPECT_EQ(hosts->itemText(2), "127.0.0.3");
  EXPECT_EQ(hosts->currentIndex(), 0);
  EXPECT_TRUE(hosts->currentText().isEmpty());

  Later([this] { Click("StopPing"); });
  StartRun("127.0.0.4");
  EXPECT_EQ(FileBytes("lastping"), "\r\n127.0.0.4\r\n127.0.0.2\r\n127.0.0.3\r\n");
}

TEST_F(WindowRooms, EmptyHostSelectsTheBlankEntryAndWritesNothing) {
  engine.after.status = -1;
  StartRun("");
  EXPECT_FALSE(QFile::exists("lastping"));
  EXPECT_EQ(Find<QComboBox>("IPList")->currentIndex(), 0);
}

TEST_F(WindowRooms, ChooserOkMovesTheLogAndTheHistoryFolder) {
  const QString other = QDir(folder.path()).filePath("elsewhere");
  window->show();
  Find<QCheckBox>("LogFileYesNo")->click();  // logging off: OK turns it back on
  OnNextDialog([&](QDialog* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "Dialog Caption");
    EXPECT_EQ(dialog->frameGeometry().topLeft(), window->frameGeometry().topLeft());
    auto* name = dialog->findChild<QLineEdit*>("FileName");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), window->State().LogFilePath);
    name->setText(other + "//chosen.txt");
    dialog->findChild<QPushButton*>("OKButton")->click();
  });
  Click("SaveLogFile");
  EXPECT_EQ(window->State().LogFilePath, other + "/chosen.txt");
  EXPECT_EQ(window->LogFileCaption(), other + "/chosen.txt");
  EXPECT_TRUE(window->State().LogEnabled);
  EXPECT_TRUE(Find<QCheckBox>("LogFileYesNo")->isChecked());
  EXPECT_EQ(Find<QCheckBox>("LogFileYesNo")->toolTip(), " UnCheck to disable Logging ");
  EXPECT_EQ(QDir::currentPath(), other);

  // The history now lives in the new folder, which had none.
  StopAt(0);
  StartRun("127.0.0.1");
  EXPECT_EQ(FileBytes(QDir(other).filePath("lastping")), "\r\n127.0.0.1\r\n");
  EXPECT_FALSE(QFile::exists(QDir(folder.path()).filePath("lastping")));
  EXPECT_TRUE(FileBytes(other + "/chosen.txt").startsWith("\r\n*****"));
}

TEST_F(WindowRooms, ChooserRefusesANameBelowAMissingFolder) {
  const QString before = window->State().LogFilePath;
  int shownWhileOpen = 0;
  OnNextDialog([&](QDialog* dialog) {
    dialog->findChild<QLineEdit*>("FileName")->setText(folder.path() + "/missing/deeper/log.txt");
    dialog->findChild<QPushButton*>("OKButton")->click();
    shownWhileOpen = static_cast<int>(boxes.shown.size());
    EXPECT_TRUE(dialog->isVisible());
    dialog->findChild<QPushButton*>("CancelButton")->click();
  });
  Click("SaveLogFile");
  EXPECT_EQ(shownWhileOpen, 1);
  ASSERT_EQ(boxes.shown.size(), 1);
  EXPECT_EQ(boxes.shown[0].title, "LogFile Error");
  EXPECT_EQ(boxes.shown[0].text, "Path not found");
  EXPECT_EQ(window->State().LogFilePath, before);
  EXPECT_EQ(window->LogFileCaption(), before);
}

TEST_F(WindowRooms, ChooserCannotOpenDuringARun) {
  engine.At(1, [this] {
    EXPECT_FALSE(Find<QPushButton>("SaveLogFile")->isEnabled());
    Click("StopPing");
  });
  StartRun();
  EXPECT_TRUE(Find<QPushButton>("SaveLogFile")->isEnabled());
}

// The About dialog takes the input, but not the run: while it is open the
// echoes go on and are counted, an outage in that time is logged and
// alerted, and Timer1 ticks.
TEST_F(WindowRooms, AboutOpensBesideTheMainWindowAndTheRunGoesOnWhileItIsOpen) {
  window->show();
  window->move(200, 150);
  Box("DelayCount")->setText("5");  // an echo every 50 ms or a little more
  Box("UserName")->setText("ops");  // checks the alert box
  engine.Add(5, 0);
  engine.Add(12, 11010);  // echoes 5 to 16: an outage while the dialog is open
  engine.after.status = 0;

  struct Moment {
    qsizetype sent = -1;
    QString good, bad;
    QByteArray log;
    qsizetype alerts = -1;
    int ticks = -1;
    bool modal = false;
  } opened, closed;
  int ticks = 0;
  QObject::connect(&window->Timer1(), &QTimer::timeout, [&ticks] { ++ticks; });
  const auto now = [&](Moment& moment, QWidget* about) {
    moment = {engine.sent.size(),
              Text("GoodPing"),
              Text("BadPing"),
              LogBytes(),
              processes.started.size(),
              ticks,
              about && QApplication::activeModalWidget() == about};
  };
  QPoint placed;
  engine.At(2, [&] {
    Later([&] {
      // Set before the click: a dialog that held the run would be closed
      // by it from inside its own loop.
      QTimer::singleShot(2000, [&] {
        auto* about = window->findChild<HalvexAbout*>();
        now(closed, about);
        if (about) about->findChild<QPushButton*>("cmdOK")->click();
      });
      Click("Help");
      auto* about = window->findChild<HalvexAbout*>();
      ASSERT_NE(about, nullptr);
      placed = about->frameGeometry().topLeft();
      now(opened, about);
    });
  });
  // Stopped at the first echo after the dialog closed.
  engine.onEcho = [&](int) {
    if (closed.sent >= 0) Later([this] { Click("StopPing"); });
  };
  StartRun();

  EXPECT_EQ(placed, window->frameGeometry().topLeft() + QPoint(110, 23));
  EXPECT_TRUE(opened.modal);
  EXPECT_TRUE(closed.modal) << "the dialog closed before its time";
  EXPECT_EQ(opened.sent, 3);
  EXPECT_GE(closed.sent - opened.sent, 15) << "echoes sent while the dialog was open";
  EXPECT_EQ(opened.bad, "0");
  EXPECT_EQ(closed.bad, "12");
  EXPECT_GT(closed.good.toInt(), opened.good.toInt());
  EXPECT_FALSE(opened.log.contains("Error # "));
  EXPECT_TRUE(closed.log.contains(" \r\nError # 11010   [ ip req timed out ]\r\n"))
      << closed.log.toStdString();
  EXPECT_TRUE(closed.log.contains("Too many errors !!!  There were  12  continuous Errors"))
      << closed.log.toStdString();
  EXPECT_EQ(opened.alerts, 0);
  EXPECT_EQ(closed.alerts, 1) << "the alert was not started while the dialog was open";
  EXPECT_GE(closed.ticks - opened.ticks, 1) << "Timer1 did not tick while the dialog was open";
  EXPECT_TRUE(Find<QPushButton>("StopPing")->isHidden());
  // Closed, it is gone: the next opening starts afresh.
  EXPECT_TRUE(WaitFor([&] { return window->findChildren<HalvexAbout*>().isEmpty(); }, 2000));
}

}  // namespace
}  // namespace halvex::test
