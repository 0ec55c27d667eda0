// Records that could not be written while the log's folder was gone: they
// reach the log within one Timer1 tick of its coming back, and whatever
// still cannot be written when the program ends goes to a rescue file in
// the state folder, whole and in order, with a word on standard error.
// As root, an unwritable log is made by taking its folder away.
#include <fcntl.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTest>

#include "WindowFixture.h"
#include "log/QtPrinters.h"

namespace halvex::test {
namespace {

// Standard error goes to a file while it lives.
class StderrCapture {
 public:
  explicit StderrCapture(const QString& path) {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int file = open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, STDERR_FILENO);
    close(file);
  }
  ~StderrCapture() {
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "<missing>";
  return file.readAll();
}

class LogRescue : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    base = QDir(folder.path());
    ASSERT_TRUE(base.mkdir("logs"));
    logPath = base.filePath("logs/run.txt");
    window->SetLogFilePath(logPath);
    previousState = qgetenv("XDG_STATE_HOME");
    hadState = qEnvironmentVariableIsSet("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", base.filePath("state").toLocal8Bit());
    rescueFolder = base.filePath("state/halvex");
  }
  void TearDown() override {
    WindowFixture::TearDown();
    if (hadState)
      qputenv("XDG_STATE_HOME", previousState);
    else
      qunsetenv("XDG_STATE_HOME");
  }
  QStringList RescueFiles() const { return QDir(rescueFolder).entryList(QDir::Files); }
  void TakeFolderAway() { ASSERT_TRUE(base.rename("logs", "away")); }
  void BringFolderBack() { ASSERT_TRUE(base.rename("away", "logs")); }

  QDir base;
  QString logPath;
  QString rescueFolder;
  QByteArray previousState;
  bool hadState = false;
};

TEST_F(LogRescue, WaitingRecordReachesTheLogWithinOneTimer1TickWithoutANewRecord) {
  // 100 ms between echoes; the host stops answering and stays down, so no
  // later record would carry the waiting one along.
  Box("DelayCount")->setText("10");
  engine.Add(2, 0);
  engine.after.status = 11010;
  bool inLogInTime = false;
  QElapsedTimer sinceBack;
  engine.At(1, [&] { TakeFolderAway(); });
  engine.At(4, [&] {
    EXPECT_EQ(window->LogRecordsWaiting(), 1);  // the error-start record
    BringFolderBack();
    sinceBack.start();
  });
  // About 1.5 s after the folder came back: one Timer1 tick has passed.
  engine.At(19, [&] {
    EXPECT_GE(sinceBack.elapsed(), 1000);
    inLogInTime = ReadAll(logPath).contains("Error # 11010");
    Later([this] { Click("StopPing"); });
  });
  StartRun();
  EXPECT_TRUE(inLogInTime) << ReadAll(logPath).toStdString();
  EXPECT_EQ(window->LogRecordsWaiting(), 0);
  const QByteArray log = ReadAll(logPath);
  EXPECT_EQ(log.count("Error # "), 1);
  EXPECT_LT(log.indexOf("Started"), log.indexOf("Error # "));
  EXPECT_LT(log.indexOf("Error # "), log.indexOf("Stopped"));
  EXPECT_TRUE(RescueFiles().isEmpty());
}

TEST_F(LogRescue, ExitDuringARunSavesWhatStillWaitsToARescueFile) {
  engine.Add(2, 0);
  engine.after.status = 11010;
  engine.At(1, [&] { TakeFolderAway(); });
  engine.At(4, [&] { Later([this] { Click("ExitButton"); }); });
  const QString errors = base.filePath("stderr.txt");
  {
    StderrCapture capture(errors);
    StartRun();
  }
  EXPECT_TRUE(window->Ending());
  EXPECT_EQ(window->LogRecordsWaiting(), 0);

  // Named after the log and the (fixed) time; the error-start record and
  // the footer, whole, in the order they were made.
  ASSERT_EQ(RescueFiles(), QStringList{"run-20261216-153005.txt"});
  const QString rescuePath = rescueFolder + "/run-20261216-153005.txt";
  const QByteArray rescued = ReadAll(rescuePath);
  EXPECT_TRUE(rescued.startsWith(" \r\nError # 11010   [ ip req timed out ]\r\n"))
      << rescued.toStdString();
  EXPECT_EQ(rescued.count("Error # "), 1);
  EXPECT_EQ(rescued.count("Last Halvex was Stopped"), 1);
  EXPECT_LT(rescued.indexOf("Error # "), rescued.indexOf("Last Halvex was Stopped"));
  EXPECT_TRUE(rescued.endsWith(QByteArray(111, '*') + "\r\n\r\n"));
  EXPECT_FALSE(rescued.contains("Started"));  // the header reached the log

  const QByteArray said = ReadAll(errors);
  EXPECT_TRUE(said.contains("2 log records could not be written to " + logPath.toLocal8Bit() +
                            "; saved in " + rescuePath.toLocal8Bit()))
      << said.toStdString();

  // The window's destruction afterwards saves nothing a second time.
  window.reset();
  EXPECT_EQ(RescueFiles().size(), 1);
  BringFolderBack();
  EXPECT_EQ(ReadAll(logPath).count("Started"), 1);
  EXPECT_EQ(ReadAll(logPath).count("Stopped"), 0);
}

TEST_F(LogRescue, DestructionSavesTheRecordsOfARunThatEndedWhileTheLogWasAway) {
  TakeFolderAway();
  engine.after.status = 0;
  StopAt(2);
  StartRun();
  EXPECT_EQ(window->LogRecordsWaiting(), 2);  // header and footer
  {
    StderrCapture capture(base.filePath("stderr.txt"));
    window.reset();
  }
  ASSERT_EQ(RescueFiles().size(), 1);
  const QByteArray rescued = ReadAll(rescueFolder + "/" + RescueFiles().first());
  EXPECT_TRUE(rescued.startsWith("\r\n" + QByteArray(111, '*') + "\r\nLast Halvex was Started"));
  EXPECT_EQ(rescued.count("Last Halvex was Stopped"), 1);
  EXPECT_LT(rescued.indexOf("Started"), rescued.indexOf("Stopped"));
  EXPECT_TRUE(ReadAll(base.filePath("stderr.txt")).contains("saved in"));
}

TEST_F(LogRescue, RecordsThatCanBeWrittenAtTheEndGoToTheLogNotToARescueFile) {
  engine.Add(2, 0);
  engine.after.status = 11010;
  engine.At(1, [&] { TakeFolderAway(); });
  engine.At(3, [&] {
    BringFolderBack();
    Later([this] { Click("ExitButton"); });
  });
  StartRun();
  EXPECT_TRUE(RescueFiles().isEmpty());
  const QByteArray log = ReadAll(logPath);
  EXPECT_EQ(log.count("Error # "), 1);
  EXPECT_EQ(log.count("Last Halvex was Stopped"), 1);
  EXPECT_LT(log.indexOf("Error # "), log.indexOf("Last Halvex was Stopped"));
}

}  // namespace
}  // namespace halvex::test
