// The log never goes nowhere in silence: a default log that cannot be made
// in the current folder goes to the state folder and the log button shows
// it there; a log write that fails during a run shows on the log button at
// once (its fill and its tooltip) until a write succeeds.
#include <sys/stat.h>

#include <QElapsedTimer>

#include "WindowFixture.h"
#include "window/WindowHelpers.h"
#include "log/QtPrinters.h"
#include "support/ReadOnlyFolder.h"

namespace halvex::test {
namespace {

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "<missing>";
  return file.readAll();
}

class LogFailure : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    base = QDir(folder.path());
    hadState = qEnvironmentVariableIsSet("XDG_STATE_HOME");
    previousState = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", base.filePath("state").toLocal8Bit());
  }
  void TearDown() override {
    WindowFixture::TearDown();
    if (hadState)
      qputenv("XDG_STATE_HOME", previousState);
    else
      qunsetenv("XDG_STATE_HOME");
  }
  QPushButton* LogButton() { return Find<QPushButton>("FileSaved"); }
  QColor LogButtonFill() { return LogButton()->palette().color(QPalette::Button); }

  QDir base;
  QByteArray previousState;
  bool hadState = false;
};

// Started in a folder where nothing can be created: the default log is made
// in $XDG_STATE_HOME/halvex (created for this user only), the button shows
// that path, and the run's records land there.
TEST_F(LogFailure, ReadOnlyCurrentFolderSendsTheDefaultLogToTheStateFolder) {
  ASSERT_TRUE(base.mkdir("readonly"));
  const QString readOnlyPath = base.filePath("readonly");
  window.reset();
  {
    ReadOnlyFolder readOnly(readOnlyPath);
    if (!readOnly.Ok()) GTEST_SKIP() << "no read-only folder here: " << readOnly.Why();
    ASSERT_TRUE(QDir::setCurrent(readOnlyPath));
    window = std::make_unique<HalvexMain>(engine, CRegional());
    const QString expected = base.filePath("state/halvex/HalvexLog.txt");
    EXPECT_EQ(window->State().LogFilePath, expected);
    EXPECT_EQ(window->LogFileCaption(), expected);
    EXPECT_EQ(LogButton()->text(), expected);
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(base.filePath("state/halvex")).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    StopAt(1);
    StartRun();
    const QByteArray log = ReadAll(expected);
    EXPECT_EQ(log.count("Last Halvex was Started at "), 1) << log.toStdString();
    EXPECT_EQ(log.count("Last Halvex was Stopped at "), 1);
    EXPECT_EQ(window->LogRecordsWaiting(), 0);
    EXPECT_EQ(LogButtonFill(), Colours::LogButton);
    EXPECT_EQ(QDir(readOnlyPath).entryList(QDir::Files | QDir::Hidden), QStringList());
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
  }
}

// A chosen log whose folder goes away during a run: the button turns red
// with the reason and the held count in its tooltip at the failing record,
// and returns to normal after the write that succeeds once the folder is
// back. The log holds what it would have held without the failure.
TEST_F(LogFailure, AFailingWriteShowsOnTheLogButtonUntilAWriteSucceeds) {
  ASSERT_TRUE(base.mkdir("logs"));
  const QString logPath = base.filePath("logs/run.txt");
  window->SetLogFilePath(logPath);
  const QString normalTip = LogButton()->toolTip();
  Box("DelayCount")->setText("10");
  engine.Add(2, 0);
  engine.after.status = 11010;
  QColor fillBefore, fillWhileFailing, fillAfter;
  QString tipWhileFailing, tipAfter;
  engine.At(1, [&] {
    fillBefore = LogButtonFill();
    ASSERT_TRUE(base.rename("logs", "away"));
  });
  // The error-start record (echo 3) could not be written.
  engine.At(4, [&] {
    fillWhileFailing = LogButtonFill();
    tipWhileFailing = LogButton()->toolTip();
    ASSERT_TRUE(base.rename("away", "logs"));
  });
  // About 1.5 s later: the retry timer has written the held record.
  engine.At(19, [&] {
    fillAfter = LogButtonFill();
    tipAfter = LogButton()->toolTip();
    Later([this] { Click("StopPing"); });
  });
  StartRun();
  EXPECT_EQ(fillBefore, Colours::LogButton);
  EXPECT_EQ(fillWhileFailing, Colours::Red);
  EXPECT_EQ(tipWhileFailing,
            " The log could not be written (Path not found): 1 record is held, written as soon "
            "as it can be ");
  EXPECT_EQ(fillAfter, Colours::LogButton);
  EXPECT_EQ(tipAfter, normalTip);
  EXPECT_EQ(normalTip, " Click to open the LogFile ");

  const QByteArray log = ReadAll(logPath);
  EXPECT_EQ(log.count("Last Halvex was Started at "), 1);
  EXPECT_EQ(log.count("Error # 11010"), 1);
  EXPECT_EQ(log.count("Last Halvex was Stopped at "), 1);
  EXPECT_LT(log.indexOf("Started"), log.indexOf("Error # "));
  EXPECT_LT(log.indexOf("Error # "), log.indexOf("Stopped"));
  EXPECT_EQ(window->LogRecordsWaiting(), 0);
}

}  // namespace
}  // namespace halvex::test
