// What the history does when the file cannot be written: a read-only
// folder, a full disk, another program holding the file, a damaged file,
// two writers at once, a program killed mid-run. Each time the run goes on
// untouched, the trouble is said once on standard error, and nothing throws.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <thread>

#include "StoreFixture.h"
#include "store/HistoryDatabase.h"
#include "store/HistoryRecorder.h"
#include "store/HistorySchema.h"
#include "support/StderrCapture.h"

namespace halvex {
namespace {

using test::Answer;
using test::kBaseMs;
using test::StartAt;
using test::StopAt;

const QString kCannotRecord = QStringLiteral("could not record the echo history");

struct Finished {
  bool normalExit = false;
  int exitCode = -1;
  QString out, err;
};

Finished RunStoreProgram(const QStringList& args) {
  QProcess process;
  process.start(QStringLiteral(HALVEX_STORE_RUN), args);
  Finished f;
  if (!process.waitForFinished(90'000)) process.kill();
  process.waitForFinished();
  f.normalExit = process.exitStatus() == QProcess::NormalExit;
  f.exitCode = process.exitCode();
  f.out = QString::fromLocal8Bit(process.readAllStandardOutput());
  f.err = QString::fromLocal8Bit(process.readAllStandardError());
  return f;
}

// Records one short run, so that the file exists.
void RecordOneRun(const QString& path, const QString& host = QStringLiteral("10.0.0.1")) {
  HistoryRecorder recorder(path);
  recorder.RunStarted(StartAt(kBaseMs, host));
  recorder.EchoCounted(Answer(kBaseMs + 10, 500));
  recorder.RunStopped(StopAt(kBaseMs + 1000, 1, 1, 0));
  ASSERT_TRUE(recorder.WaitUntilWritten(20000));
}

struct ReadOnlyCase {
  const char* name;
  bool fileExists;
};

class ReadOnlyFolderTest : public ::testing::TestWithParam<ReadOnlyCase> {};

// As root folder permissions are not enforced: the folder is made read-only
// by a read-only bind mount in a mount namespace of the recording program.
TEST_P(ReadOnlyFolderTest, NothingIsRecordedAndTheTroubleIsSaidOnce) {
  QTemporaryDir dir;
  const QString folder = dir.filePath(QStringLiteral("halvex"));
  const QString path = folder + QStringLiteral("/history.sqlite");
  if (GetParam().fileExists) RecordOneRun(path);
  const QByteArray before = test::Bytes(path);

  const Finished f = RunStoreProgram(
      {path, QStringLiteral("10.0.0.2"), QString::number(kBaseMs + 60'000), QStringLiteral("5"),
       QStringLiteral("--readonly"), GetParam().fileExists ? folder : dir.path()});
  if (f.exitCode == 77) GTEST_SKIP() << f.out.toStdString();
  ASSERT_TRUE(f.normalExit);
  EXPECT_EQ(f.exitCode, 0) << f.err.toStdString();
  EXPECT_TRUE(f.out.contains(QStringLiteral("written=0"))) << f.out.toStdString();
  EXPECT_EQ(test::Count(f.err, kCannotRecord), 1) << f.err.toStdString();
  EXPECT_TRUE(f.err.contains(QStringLiteral("since 2023-11-1"))) << f.err.toStdString();
  EXPECT_TRUE(f.out.contains(QStringLiteral("problem=Halvex ") + kCannotRecord));
  EXPECT_EQ(test::Bytes(path), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadOnlyFolderTest,
                         ::testing::Values(ReadOnlyCase{"FolderToMake", false},
                                           ReadOnlyCase{"FileThere", true}),
                         [](const auto& info) { return info.param.name; });

TEST(HistoryFaultTest, AFullDiskIsSaidOnceAndTheProgramEndsNormally) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("halvex/history.sqlite"));
  // Twenty thousand seconds of rows outgrow a 160 KiB disk.
  const Finished f = RunStoreProgram({path, QStringLiteral("10.0.0.2"), QString::number(kBaseMs),
                                      QStringLiteral("20000"), QStringLiteral("--tmpfs"),
                                      dir.path(), QStringLiteral("160k")});
  if (f.exitCode == 77) GTEST_SKIP() << f.out.toStdString();
  ASSERT_TRUE(f.normalExit);
  EXPECT_EQ(f.exitCode, 0) << f.err.toStdString();
  EXPECT_TRUE(f.out.contains(QStringLiteral("written=0"))) << f.out.toStdString();
  EXPECT_EQ(test::Count(f.err, kCannotRecord), 1) << f.err.toStdString();
  EXPECT_TRUE(f.err.contains(QStringLiteral("full"))) << f.err.toStdString();
}

TEST(HistoryFaultTest, ALockedFileIsSaidOnceAndTheRowsFollowOnceItIsFree) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  RecordOneRun(path);

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

  test::StderrCapture err;
  HistoryRecorder recorder(path);
  recorder.SetBusyTimeout(100);
  QStringList told;
  QObject::connect(
      &recorder, &HistoryRecorder::ProblemChanged, &recorder,
      [&](const QString& p) { told.append(p); }, Qt::DirectConnection);
  const std::int64_t start = kBaseMs + 3'600'000;
  recorder.RunStarted(StartAt(start, QStringLiteral("10.0.0.3")));
  for (int s = 0; s < 4; ++s) recorder.EchoCounted(Answer(start + s * 1000 + 5, 400 + s));
  EXPECT_FALSE(recorder.WaitUntilWritten(20000));
  // A spell ends while the file is held: it waits with the seconds.
  DegradedSpell spell;
  spell.began = test::At(start);
  spell.ended = test::At(start + 4000);
  spell.kind = DegradedKind::Latency;
  spell.sent = 4;
  spell.rttMedianUs = 401;
  spell.where.probed = true;
  spell.where.verdict = PathVerdict::BeyondProvider;
  recorder.DegradedEnded(spell);
  for (int s = 4; s < 8; ++s) recorder.EchoCounted(Answer(start + s * 1000 + 5, 400 + s));
  EXPECT_FALSE(recorder.WaitUntilWritten(20000));
  EXPECT_TRUE(recorder.Problem().contains(QStringLiteral("database is locked")))
      << recorder.Problem().toStdString();
  EXPECT_TRUE(recorder.Problem().contains(
      QDateTime::fromMSecsSinceEpoch(start).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));

  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  recorder.RunStopped(StopAt(start + 8000, 8, 8, 0));
  EXPECT_TRUE(recorder.WaitUntilWritten(20000));
  EXPECT_EQ(test::Count(err.Text(), kCannotRecord), 1) << err.Text().toStdString();
  EXPECT_TRUE(recorder.Problem().isEmpty());
  ASSERT_FALSE(told.isEmpty());
  EXPECT_TRUE(told.first().contains(kCannotRecord));
  EXPECT_TRUE(told.last().isEmpty());
  // Nothing of the run was lost while it waited.
  EXPECT_EQ(test::Rows(path, "SELECT COUNT(*), SUM(sent) FROM samples WHERE run_id = 2"),
            (std::vector<QStringList>{{"8", "8"}}));
  EXPECT_EQ(test::One(path, "SELECT total FROM runs WHERE id = 2"), QStringLiteral("8"));
  EXPECT_EQ(test::Rows(path, "SELECT run_id, kind, sent, rtt_median_us, where_kind FROM degraded"),
            (std::vector<QStringList>{{"2", "latency", "4", "401", "beyond_provider"}}));
}

TEST(HistoryFaultTest, ADamagedFileIsMovedAsideAndANewOneStarted) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  QByteArray garbage;
  for (int i = 0; i < 8192; ++i) garbage.append(static_cast<char>((i * 131 + 7) % 251));
  ASSERT_TRUE(test::WriteBytes(path, garbage));
  ASSERT_TRUE(test::WriteBytes(path + QStringLiteral("-wal"), garbage.left(100)));

  test::StderrCapture err;
  const std::int64_t start = kBaseMs + 7'200'000;
  {
    HistoryRecorder recorder(path);
    recorder.RunStarted(StartAt(start));
    recorder.EchoCounted(Answer(start + 10, 500));
    recorder.RunStopped(StopAt(start + 1000, 1, 1, 0));
    ASSERT_TRUE(recorder.WaitUntilWritten(20000));
    EXPECT_TRUE(recorder.Problem().contains(QStringLiteral("moved aside")));
  }
  const QString aside = DamagedFileName(path, QDateTime::fromMSecsSinceEpoch(start));
  EXPECT_EQ(aside,
            path + QStringLiteral(".corrupt-") +
                QDateTime::fromMSecsSinceEpoch(start).toString(QStringLiteral("yyyyMMdd-HHmmss")));
  EXPECT_EQ(test::Bytes(aside), garbage);
  EXPECT_EQ(test::Bytes(aside + QStringLiteral("-wal")), garbage.left(100));
  EXPECT_EQ(test::Count(err.Text(), QStringLiteral("moved aside to ") + aside), 1)
      << err.Text().toStdString();
  EXPECT_EQ(test::Count(err.Text(), kCannotRecord), 0);
  EXPECT_EQ(test::One(path, "SELECT COUNT(*) FROM runs"), QStringLiteral("1"));
  EXPECT_EQ(test::One(path, "PRAGMA integrity_check"), QStringLiteral("ok"));
}

TEST(HistoryFaultTest, TwoRecordersInOneProgramLoseNoRow) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  HistoryRecorder a(path), b(path);
  a.RunStarted(StartAt(kBaseMs, QStringLiteral("a")));
  b.RunStarted(StartAt(kBaseMs, QStringLiteral("b")));
  constexpr int kSeconds = 3000;
  for (int s = 0; s < kSeconds; ++s) {
    a.EchoCounted(Answer(kBaseMs + s * 1000, 100 + s));
    b.EchoCounted(Answer(kBaseMs + s * 1000 + 500, 200 + s));
    if (s % 500 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  a.RunStopped(StopAt(kBaseMs + kSeconds * 1000, kSeconds, kSeconds, 0));
  b.RunStopped(StopAt(kBaseMs + kSeconds * 1000, kSeconds, kSeconds, 0));
  EXPECT_TRUE(a.WaitUntilWritten(30000));
  EXPECT_TRUE(b.WaitUntilWritten(30000));
  EXPECT_EQ(
      test::Rows(path,
                 "SELECT host, COUNT(*), SUM(sent) FROM samples JOIN runs ON runs.id = run_id "
                 "GROUP BY host ORDER BY host"),
      (std::vector<QStringList>{{"a", "3000", "3000"}, {"b", "3000", "3000"}}));
}

TEST(HistoryFaultTest, TwoProgramsStartingOnANewFileAtOnceLoseNoRow) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("halvex/history.sqlite"));
  const QString go = dir.filePath(QStringLiteral("go"));
  QProcess first, second;
  int n = 0;
  for (QProcess* p : {&first, &second}) {
    p->start(
        QStringLiteral(HALVEX_STORE_RUN),
        {path, QStringLiteral("host%1").arg(++n), QString::number(kBaseMs), QStringLiteral("4000"),
         QStringLiteral("--per-second"), QStringLiteral("3"), QStringLiteral("--after"), go});
    ASSERT_TRUE(p->waitForStarted());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(test::WriteBytes(go, "go"));
  for (QProcess* p : {&first, &second}) {
    ASSERT_TRUE(p->waitForFinished(90'000));
    EXPECT_EQ(p->exitCode(), 0);
    const QString out = QString::fromLocal8Bit(p->readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("written=1"))) << out.toStdString();
    EXPECT_EQ(QString::fromLocal8Bit(p->readAllStandardError()), QString());
  }
  EXPECT_EQ(test::Rows(path,
                       "SELECT host, COUNT(*), SUM(sent), total FROM samples "
                       "JOIN runs ON runs.id = run_id GROUP BY host ORDER BY host"),
            (std::vector<QStringList>{{"host1", "4000", "12000", "12000"},
                                      {"host2", "4000", "12000", "12000"}}));
  // Each program's minutes hold its seconds.
  EXPECT_EQ(test::Rows(path,
                       "SELECT host, SUM(sent) FROM minutes "
                       "JOIN runs ON runs.id = run_id GROUP BY host ORDER BY host"),
            (std::vector<QStringList>{{"host1", "12000"}, {"host2", "12000"}}));
  EXPECT_EQ(test::One(path, "PRAGMA user_version"), QString::number(kHistorySchemaVersion));
}

// A program killed mid-run leaves a sound file holding all but the last two
// seconds of what it had counted.
TEST(HistoryFaultTest, AKilledProgramLosesAtMostTheLastTwoSeconds) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  QProcess program;
  program.start(QStringLiteral(HALVEX_STORE_RUN),
                {path, QStringLiteral("10.0.0.9"), QStringLiteral("0"), QStringLiteral("0"),
                 QStringLiteral("--real-time")});
  ASSERT_TRUE(program.waitForStarted());
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 3500) program.waitForReadyRead(100);
  ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
  program.waitForFinished();
  const QStringList lines = QString::fromLocal8Bit(program.readAllStandardOutput())
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_FALSE(lines.isEmpty());
  const std::int64_t lastJudgedS = lines.last().section(QLatin1Char(' '), 1).toLongLong() / 1000;

  EXPECT_EQ(test::One(path, "PRAGMA integrity_check"), QStringLiteral("ok"));
  const std::int64_t lastRecordedS =
      test::One(path, "SELECT MAX(start_s) FROM samples").toLongLong();
  EXPECT_GE(lastRecordedS, lastJudgedS - 2);
  EXPECT_EQ(test::One(path, "SELECT stopped_ms IS NULL FROM runs"), QStringLiteral("1"));
  EXPECT_GE(test::One(path, "SELECT last_seen_ms FROM runs").toLongLong() / 1000, lastJudgedS - 2);
}

}  // namespace
}  // namespace halvex
