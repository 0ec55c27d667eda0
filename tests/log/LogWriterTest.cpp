// Records that cannot be written wait and arrive later, complete and in
// order. Tests run as root, which ignores permission bits, so an unwritable
// log is made by taking its folder away (renamed, or a file in its place).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>

#include "QtPrinters.h"
#include "log/LogWriter.h"
#include "support/FileOpenBy.h"
#include "support/StderrCapture.h"

namespace halvex {
namespace {

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "<missing>";
  return file.readAll();
}

QByteArray Record(int i) { return "record " + QByteArray::number(i) + "\r\n"; }

class LogWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.isValid());
    folder_ = temp_.filePath("logs");
    ASSERT_TRUE(QDir().mkdir(folder_));
    log_ = folder_ + "/HalvexLog.txt";
  }
  QTemporaryDir temp_;
  QString folder_;
  QString log_;
  LogWriter writer_;
};

TEST_F(LogWriterTest, CreatesTheFileAndAppendsInOrder) {
  EXPECT_TRUE(writer_.Append(log_, "header\r\n"));
  EXPECT_TRUE(writer_.Append(log_, "open line: "));
  EXPECT_TRUE(writer_.Append(log_, "stamp\r\n"));
  EXPECT_EQ(ReadAll(log_), "header\r\nopen line: stamp\r\n");
  EXPECT_EQ(writer_.Waiting(), 0);
  EXPECT_EQ(writer_.Dropped(), 0);
}

// A log the writer creates in the program's state folder ($XDG_STATE_HOME/
// halvex, where the service keeps its logs) is the user's alone; anywhere
// else, a folder the user chose, it gets the usual mode. A log that exists
// keeps the mode it has.
TEST_F(LogWriterTest, ALogCreatedInTheStateFolderIsTheUsersAlone) {
  const QByteArray stateBefore = qgetenv("XDG_STATE_HOME");
  const bool stateWasSet = qEnvironmentVariableIsSet("XDG_STATE_HOME");
  ASSERT_TRUE(qputenv("XDG_STATE_HOME", QFile::encodeName(temp_.filePath("state"))));
  ASSERT_TRUE(QDir().mkpath(temp_.filePath("state/halvex/sub")));
  ASSERT_TRUE(QDir().mkpath(temp_.filePath("state/halvex-other")));
  const QString existing = temp_.filePath("state/halvex/existing.log");
  {
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
  }
  struct Case {
    QString path;
    unsigned mode;
  };
  const Case cases[] = {
      {temp_.filePath("state/halvex/127.0.0.1.log"), 0600},
      {temp_.filePath("state/halvex/sub/x.log"), 0600},
      // Relative to the current folder, as a name may be given.
      {QDir::current().relativeFilePath(temp_.filePath("state/halvex/relative.log")), 0600},
      {temp_.filePath("state/halvex-other/x.log"), 0644},
      {temp_.filePath("state/x.log"), 0644},
      {log_, 0644},
      {existing, 0640},
  };
  const mode_t before = umask(022);
  for (const Case& c : cases) EXPECT_TRUE(writer_.Append(c.path, "r\r\n")) << c.path.toStdString();
  umask(before);
  if (stateWasSet)
    qputenv("XDG_STATE_HOME", stateBefore);
  else
    qunsetenv("XDG_STATE_HOME");
  for (const Case& c : cases) {
    struct stat status {};
    ASSERT_EQ(stat(QFile::encodeName(c.path).constData(), &status), 0) << c.path.toStdString();
    EXPECT_EQ(status.st_mode & 07777, c.mode) << c.path.toStdString();
  }
}

TEST_F(LogWriterTest, AppendsToWhatTheFileAlreadyHolds) {
  QFile existing(log_);
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("earlier run\r\n");
  existing.close();
  EXPECT_TRUE(writer_.Append(log_, Record(1)));
  EXPECT_EQ(ReadAll(log_), "earlier run\r\n" + Record(1));
}

// The folder vanishes during an error streak and comes back: the error-start
// and recovery records written meanwhile arrive before the footer.
TEST_F(LogWriterTest, FolderThatVanishesAndReturnsLosesNothing) {
  const QString away = temp_.filePath("logs-away");
  ASSERT_TRUE(writer_.Append(log_, "header\r\n"));
  ASSERT_TRUE(QDir().rename(folder_, away));

  EXPECT_FALSE(writer_.Append(log_, " \r\nError # x\r\nPing was OK at: "));
  EXPECT_FALSE(writer_.Append(log_, "stamp\r\n"));
  EXPECT_EQ(writer_.Waiting(), 2);
  EXPECT_FALSE(QFileInfo::exists(log_));

  ASSERT_TRUE(QDir().rename(away, folder_));
  EXPECT_TRUE(writer_.Append(log_, "footer\r\n"));
  EXPECT_EQ(writer_.Waiting(), 0);
  EXPECT_EQ(ReadAll(log_), "header\r\n \r\nError # x\r\nPing was OK at: stamp\r\nfooter\r\n");
}

TEST_F(LogWriterTest, FileStandingWhereTheFolderShouldBeHoldsRecordsBack) {
  const QString blocked = temp_.filePath("blocked");
  QFile blocker(blocked);
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const QString path = blocked + "/HalvexLog.txt";

  for (int i = 1; i <= 3; ++i) EXPECT_FALSE(writer_.Append(path, Record(i)));
  EXPECT_EQ(writer_.Waiting(), 3);

  ASSERT_TRUE(QFile::remove(blocked));
  ASSERT_TRUE(QDir().mkdir(blocked));
  EXPECT_TRUE(writer_.Append(path, Record(4)));
  EXPECT_EQ(ReadAll(path), Record(1) + Record(2) + Record(3) + Record(4));
}

// Waiting records go out on a retry, with no new record to carry them.
TEST_F(LogWriterTest, RetryWritesWaitingRecordsOnceTheFolderIsBack) {
  const QString away = temp_.filePath("logs-away");
  ASSERT_TRUE(writer_.Append(log_, Record(1)));
  ASSERT_TRUE(QDir().rename(folder_, away));
  EXPECT_FALSE(writer_.Append(log_, Record(2)));
  EXPECT_FALSE(writer_.Append(log_, Record(3)));
  EXPECT_FALSE(writer_.Retry());  // still away: nothing changes
  EXPECT_EQ(writer_.Waiting(), 2);

  ASSERT_TRUE(QDir().rename(away, folder_));
  EXPECT_TRUE(writer_.Retry());
  EXPECT_EQ(writer_.Waiting(), 0);
  EXPECT_EQ(ReadAll(log_), Record(1) + Record(2) + Record(3));
  EXPECT_TRUE(writer_.Retry());  // nothing waiting: nothing written twice
  EXPECT_EQ(ReadAll(log_), Record(1) + Record(2) + Record(3));
}

// What still waits at the end is handed over whole, per file, files in the
// order their oldest record arrived, and the writer forgets it.
TEST_F(LogWriterTest, TakeWaitingHandsOverEveryRecordInOrder) {
  const QString other = temp_.filePath("gone/other.txt");
  const QString away = temp_.filePath("logs-away");
  ASSERT_TRUE(QDir().rename(folder_, away));
  EXPECT_FALSE(writer_.Append(other, Record(1)));
  EXPECT_FALSE(writer_.Append(log_, Record(2)));
  EXPECT_FALSE(writer_.Append(other, Record(3)));
  EXPECT_FALSE(writer_.Append(log_, Record(4)));

  const QList<LogWriter::WaitingFile> taken = writer_.TakeWaiting();
  ASSERT_EQ(taken.size(), 2);
  EXPECT_EQ(taken[0].path, other);
  EXPECT_EQ(taken[0].records, (QList<QByteArray>{Record(1), Record(3)}));
  EXPECT_EQ(taken[1].path, log_);
  EXPECT_EQ(taken[1].records, (QList<QByteArray>{Record(2), Record(4)}));
  EXPECT_EQ(writer_.Waiting(), 0);
  EXPECT_TRUE(writer_.TakeWaiting().isEmpty());

  ASSERT_TRUE(QDir().rename(away, folder_));
  EXPECT_TRUE(writer_.Append(log_, Record(5)));
  EXPECT_EQ(ReadAll(log_), Record(5));  // taken records are not written again
}

// A full disk (/dev/full) holds back its own records only: another log file
// goes on being written.
TEST_F(LogWriterTest, DiskFullKeepsItsRecordsWithoutBlockingAnotherFile) {
  if (!QFileInfo::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
  EXPECT_FALSE(writer_.Append("/dev/full", Record(1)));
  EXPECT_FALSE(writer_.Append(log_, Record(2)));
  EXPECT_EQ(writer_.Waiting(), 1);
  EXPECT_EQ(ReadAll(log_), Record(2));
  EXPECT_FALSE(writer_.Append("/dev/full", Record(3)));
  EXPECT_EQ(writer_.Waiting(), 2);
}

// A write cut short by a file size limit leaves no half record behind: the
// retry writes the record once, whole.
TEST_F(LogWriterTest, RecordCutShortIsTakenBackAndWrittenWholeLater) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  const QByteArray first(60, 'a');
  const QByteArray second(60, 'b');
  ASSERT_TRUE(writer_.Append(log_, first));

  rlimit small = saved;
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = writer_.Append(log_, second);
  const QByteArray afterFailure = ReadAll(log_);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_FALSE(written);
  EXPECT_EQ(afterFailure, first);
  EXPECT_TRUE(writer_.Append(log_, "third"));
  EXPECT_EQ(ReadAll(log_), first + second + "third");
}

TEST_F(LogWriterTest, FullWaitingListDropsTheOldestAndCountsThem) {
  const QString away = temp_.filePath("logs-away");
  ASSERT_TRUE(QDir().rename(folder_, away));
  const int extra = 3;
  for (int i = 1; i <= LogWriter::kMaxWaiting + extra; ++i) writer_.Append(log_, Record(i));
  EXPECT_EQ(writer_.Waiting(), LogWriter::kMaxWaiting);
  EXPECT_EQ(writer_.Dropped(), extra);

  ASSERT_TRUE(QDir().rename(away, folder_));
  EXPECT_TRUE(writer_.Append(log_, "last\r\n"));
  // The log itself says that records are missing, where they were.
  QByteArray expected = " \r\n3 records could not be kept in memory and are lost\r\n";
  for (int i = extra + 1; i <= LogWriter::kMaxWaiting + extra; ++i) expected += Record(i);
  expected += "last\r\n";
  EXPECT_EQ(ReadAll(log_), expected);
  EXPECT_EQ(writer_.Dropped(), extra);
}

// The loss is told once, at the first write that succeeds, and taken out
// with what waits when the program ends.
TEST_F(LogWriterTest, TheLossIsToldOnceAndHandedOverWhenItCannotBeWritten) {
  const QString away = temp_.filePath("logs-away");
  ASSERT_TRUE(QDir().rename(folder_, away));
  for (int i = 1; i <= LogWriter::kMaxWaiting + 1; ++i) writer_.Append(log_, Record(i));
  EXPECT_FALSE(writer_.Retry());
  const QList<LogWriter::WaitingFile> taken = writer_.TakeWaiting();
  ASSERT_EQ(taken.size(), 1);
  EXPECT_EQ(taken[0].lost, 1);
  EXPECT_EQ(taken[0].records.size(), LogWriter::kMaxWaiting);
  EXPECT_EQ(taken[0].records.first(), Record(2));
  EXPECT_TRUE(writer_.Retry());  // nothing is left to tell

  ASSERT_TRUE(QDir().rename(away, folder_));
  EXPECT_TRUE(writer_.Append(log_, "next\r\n"));
  EXPECT_EQ(ReadAll(log_), "next\r\n");
}

TEST_F(LogWriterTest, TheLossReachesTheLogWithARetryAlone) {
  const QString away = temp_.filePath("logs-away");
  ASSERT_TRUE(QDir().rename(folder_, away));
  for (int i = 1; i <= LogWriter::kMaxWaiting + 2; ++i) writer_.Append(log_, Record(i));
  ASSERT_TRUE(QDir().rename(away, folder_));
  EXPECT_TRUE(writer_.Retry());
  EXPECT_EQ(writer_.Waiting(), 0);
  const QByteArray log = ReadAll(log_);
  EXPECT_TRUE(
      log.startsWith(" \r\n2 records could not be kept in memory and are lost\r\n" + Record(3)))
      << log.left(200).toStdString();
  EXPECT_EQ(log.count("could not be kept"), 1);
}

// Two windows on one chosen log: while another program appends its record,
// this one's append, which the disk then cuts short, is taken back only to
// where the other's record ends.
TEST_F(LogWriterTest, AnAppendCutShortNeverCutsAnotherWritersRecord) {
  const QByteArray start = "start\r\n";
  ASSERT_TRUE(writer_.Append(log_, start));
  const QByteArray other = "the other program's record\r\n";
  const QByteArray ours(100, 'x');

  // The other program is this test: it holds the lock while it appends.
  const int holder = open(QFile::encodeName(log_).constData(), O_WRONLY | O_APPEND);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(holder);  // the lock is the other program's, not this one's
    // Room for ten more bytes after the other's record: ours is cut short.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit small{};
    getrlimit(RLIMIT_FSIZE, &small);
    small.rlim_cur = static_cast<rlim_t>(start.size() + other.size() + 10);
    setrlimit(RLIMIT_FSIZE, &small);
    LogWriter writer;
    const bool written = writer.Append(log_, ours);
    _exit(!written && writer.Waiting() == 1 ? 0 : 1);
  }

  bool waited = false;
  bool ended = false;
  int status = 0;
  for (int i = 0; i < 2000 && !waited && !ended; ++i) {
    waited = test::KeepsFileOpen(child, log_);
    ended = !waited && waitpid(child, &status, WNOHANG) == child;
    if (!waited && !ended) usleep(5000);
  }
  EXPECT_TRUE(waited) << "the append did not wait for the other program's";
  ASSERT_EQ(write(holder, other.constData(), static_cast<std::size_t>(other.size())),
            static_cast<ssize_t>(other.size()));
  close(holder);  // lets the lock go
  if (!ended) ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the cut append was not held";
  EXPECT_EQ(ReadAll(log_), start + other);
}

// A lock another program never lets go (a stuck lock manager on a network
// share, here a lock the test holds on an open file of its own): the record
// is written after a bounded wait, the event loop runs all the while, and
// standard error says so once. Later records of that log do not wait again
// until its lock can be had; then they take it as before.
TEST_F(LogWriterTest, ALockThatNeverComesIsWaitedForInTheEventLoopThenWrittenWithout) {
  ASSERT_TRUE(writer_.Append(log_, Record(1)));
  const int holder = open(QFile::encodeName(log_).constData(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);

  test::StderrCapture said;
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
  ticker.start(100);
  QElapsedTimer clock;
  clock.start();
  EXPECT_TRUE(writer_.Append(log_, Record(2)));
  const qint64 firstWait = clock.elapsed();
  EXPECT_GE(firstWait, 1900);
  EXPECT_LT(firstWait, 10000);
  EXPECT_GE(ticks, 10) << "the event loop stood still during the wait";
  EXPECT_EQ(ReadAll(log_), Record(1) + Record(2));

  clock.restart();
  EXPECT_TRUE(writer_.Append(log_, Record(3)));
  EXPECT_LT(clock.elapsed(), 1000) << "a stuck lock was waited for again";
  const QString expected = "Halvex: \"" + log_ +
                           "\" stayed locked by another program for 2 s; "
                           "it is written without the lock\n";
  EXPECT_EQ(said.Text(), expected);

  // The lock is let go: the next record takes it again.
  close(holder);
  EXPECT_TRUE(writer_.Append(log_, Record(4)));
  EXPECT_EQ(ReadAll(log_), Record(1) + Record(2) + Record(3) + Record(4));
  EXPECT_EQ(said.Text(), expected);
}

// Handlers that run during the wait log too: their records join the queue
// and land after the one being written, in order, none twice.
TEST_F(LogWriterTest, RecordsLoggedDuringALockWaitFollowInOrder) {
  const int holder =
      open(QFile::encodeName(log_).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  test::StderrCapture said;
  // Let go after half a second, with two records logged before that.
  QTimer::singleShot(100, [this] { writer_.Append(log_, Record(2)); });
  QTimer::singleShot(200, [this] { writer_.Append(log_, Record(3)); });
  QTimer::singleShot(500, [holder] { close(holder); });
  EXPECT_TRUE(writer_.Append(log_, Record(1)));
  EXPECT_EQ(ReadAll(log_), Record(1) + Record(2) + Record(3));
  EXPECT_EQ(writer_.Waiting(), 0);
  EXPECT_EQ(said.Text(), QString()) << "the lock came within the bound";
}

}  // namespace
}  // namespace halvex
