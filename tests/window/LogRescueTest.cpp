// Records that could not be written while the log's folder was gone: they
// reach the log within one tick of the retry timer after it comes back, and
// whatever still cannot be written when the program ends goes to a rescue
// file in the state folder, whole and in order, with a word on standard
// error (and, when even that fails at the user's Exit, a message box).
// As root, an unwritable log is made by taking its folder away.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTest>

#include "WindowFixture.h"
#include "log/QtPrinters.h"
#include "platform/SessionEndSignals.h"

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
  // About 1.5 s after the folder came back: one retry tick has passed.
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

// Lets the event loop run until `condition` holds or `timeoutMs` passed.
template <typename Condition>
bool EventLoopUntil(Condition condition, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > timeoutMs) return false;
    QTest::qWait(20);
  }
  return true;
}

// The footer that could not be written at Stop Ping does not wait for a next
// run or the end of the program: with the window idle, it reaches the log
// about a second after the folder is back, and then nothing ticks any more.
TEST_F(LogRescue, FooterHeldAtStopPingReachesTheLogWhileTheWindowIsIdle) {
  EXPECT_FALSE(window->LogRetryTimer().isActive());  // nothing held: no wake-ups
  engine.after.status = 0;
  engine.At(2, [&] {
    TakeFolderAway();
    Later([this] { Click("StopPing"); });
  });
  StartRun();
  ASSERT_EQ(window->LogRecordsWaiting(), 1);  // the footer
  EXPECT_FALSE(window->Timer1().isActive());
  EXPECT_TRUE(window->LogRetryTimer().isActive());
  EXPECT_EQ(window->LogRetryTimer().interval(), 1000);

  BringFolderBack();
  // About a second; the bound is generous for a busy machine.
  EXPECT_TRUE(EventLoopUntil([&] { return window->LogRecordsWaiting() == 0; }, 15000));
  const QByteArray log = ReadAll(logPath);
  EXPECT_EQ(log.count("Last Halvex was Started"), 1);
  EXPECT_EQ(log.count("Last Halvex was Stopped"), 1) << log.toStdString();
  EXPECT_LT(log.indexOf("Started"), log.indexOf("Stopped"));
  EXPECT_FALSE(window->LogRetryTimer().isActive());
  EXPECT_TRUE(RescueFiles().isEmpty());
}

TEST_F(LogRescue, NothingHeldNothingTicks) {
  engine.after.status = 0;
  StopAt(3);
  StartRun();
  EXPECT_EQ(window->LogRecordsWaiting(), 0);
  EXPECT_FALSE(window->LogRetryTimer().isActive());
  EXPECT_FALSE(window->Timer1().isActive());
}

class LogLost : public LogRescue {
 protected:
  void SetUp() override {
    LogRescue::SetUp();
    // A file where the state folder should be: the rescue cannot be saved.
    QFile blocker(base.filePath("state"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  }
  // A run whose header and footer are held because the log's folder is away.
  void RunWithTheLogAway() {
    TakeFolderAway();
    engine.after.status = 0;
    StopAt(2);
    StartRun();
    ASSERT_EQ(window->LogRecordsWaiting(), 2);
  }
};

// Started from the menu, the program's standard error is seen by no one:
// when the records cannot be saved anywhere and the user ends the program,
// a message box says which records are lost and why.
TEST_F(LogLost, ExitWithRecordsThatCannotBeSavedShowsWhatIsLost) {
  RunWithTheLogAway();
  const QString errors = base.filePath("stderr.txt");
  {
    StderrCapture capture(errors);
    Click("ExitButton");
  }
  EXPECT_TRUE(window->Ending());
  ASSERT_EQ(boxes.shown.size(), 1);
  EXPECT_EQ(boxes.shown[0].title, "Halvex");
  EXPECT_EQ(boxes.shown[0].icon, MessageIcon::Exclamation);
  const QString text = boxes.shown[0].text;
  EXPECT_TRUE(
      text.startsWith("2 log records could not be written to " + logPath + " and are lost: "))
      << text.toStdString();
  EXPECT_GT(text.size(),
            QString("2 log records could not be written to " + logPath + " and are lost: ")
                .size());  // and why
  EXPECT_TRUE(ReadAll(errors).contains("halvex: " + text.toLocal8Bit()));
}

TEST_F(LogLost, RecordsThatCanBeSavedShowNoBox) {
  RunWithTheLogAway();
  ASSERT_TRUE(QFile::remove(base.filePath("state")));
  {
    StderrCapture capture(base.filePath("stderr.txt"));
    Click("ExitButton");
  }
  EXPECT_EQ(RescueFiles().size(), 1);
  EXPECT_TRUE(boxes.shown.isEmpty());
}

// At a session end nothing may hold up the logout: standard error only.
TEST_F(LogLost, SessionEndWithRecordsThatCannotBeSavedShowsNoBox) {
  CloseOnSessionEnd(*window);
  RunWithTheLogAway();
  const QString errors = base.filePath("stderr.txt");
  {
    StderrCapture capture(errors);
    ASSERT_EQ(raise(SIGTERM), 0);
    EXPECT_TRUE(EventLoopUntil([&] { return window->Ending(); }, 10000));
  }
  EXPECT_TRUE(boxes.shown.isEmpty());
  EXPECT_TRUE(ReadAll(errors).contains("2 log records could not be written to " +
                                       logPath.toLocal8Bit() + " and are lost: "))
      << ReadAll(errors).toStdString();
}

}  // namespace
}  // namespace halvex::test
