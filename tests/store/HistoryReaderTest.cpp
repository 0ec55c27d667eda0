// Reading the history back: what a recorded run gives, the span and host
// filters, the error texts, and that reading never changes the file, even
// while another connection writes.
#include <gtest/gtest.h>

#include "StoreFixture.h"
#include "store/HistoryReader.h"
#include "store/HistoryRecorder.h"

namespace halvex {
namespace {

using test::Answer;
using test::At;
using test::Failure;
using test::kBaseMs;
using test::StartAt;
using test::StopAt;

// Two runs of "a" an hour apart, one of "b" between them.
void RecordFixture(const QString& path) {
  const test::ClockAt clock(kBaseMs + 3'601'000);
  HistoryRecorder recorder(path);
  recorder.RunStarted(StartAt(kBaseMs, QStringLiteral("a")));
  recorder.EchoCounted(Answer(kBaseMs + 100, 1500));
  recorder.EchoCounted(Answer(kBaseMs + 600, 2500));
  recorder.EchoCounted(Failure(kBaseMs + 1100));
  recorder.OutageStarted(
      OutageStart{At(kBaseMs + 1100), 11010, QStringLiteral("Request Timed Out.")});
  recorder.OutageEnded(OutageEnd{At(kBaseMs + 2100), OutageEndKind::Recovered, 1});
  recorder.EchoCounted(Answer(kBaseMs + 2100, 800));
  recorder.WatchGapFound(WatchGapSeen{WatchGapKind::Sleep, At(kBaseMs + 3000), At(kBaseMs + 9000)});
  recorder.RunStopped(StopAt(kBaseMs + 10'000, 4, 3, 1));

  recorder.RunStarted(StartAt(kBaseMs + 1'800'000, QStringLiteral("b")));
  recorder.EchoCounted(Answer(kBaseMs + 1'800'100, 300));
  recorder.RunStopped(StopAt(kBaseMs + 1'801'000, 1, 1, 0));

  recorder.RunStarted(StartAt(kBaseMs + 3'600'000, QStringLiteral("a")));
  recorder.EchoCounted(Answer(kBaseMs + 3'600'100, 700));
  recorder.RunStopped(StopAt(kBaseMs + 3'601'000, 1, 1, 0));
  ASSERT_TRUE(recorder.WaitUntilWritten(20000));
}

TEST(HistoryReaderTest, ARecordedRunReadsBackAsItWasTold) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  RecordFixture(path);
  const HistoryReadResult read =
      ReadHistorySpan(path, QStringLiteral("a"), kBaseMs, kBaseMs + 60'000);
  ASSERT_TRUE(read.span) << read.error.toStdString();
  EXPECT_TRUE(read.error.isEmpty());
  const HistorySpan& span = *read.span;

  ASSERT_EQ(span.runs.size(), 1);
  const HistoryRun& run = span.runs[0];
  EXPECT_EQ(run.host, QStringLiteral("a"));
  EXPECT_EQ(run.address, QStringLiteral("a"));
  EXPECT_EQ(run.timeoutMs, 750);
  EXPECT_EQ(run.intervalMs, 1000);
  EXPECT_EQ(run.payloadBytes, 32);
  EXPECT_EQ(run.payloadKind, QStringLiteral("constant"));
  EXPECT_EQ(run.payloadByte, 0xAB);
  EXPECT_EQ(run.logPath, QStringLiteral("/tmp/HalvexLog.txt"));
  EXPECT_EQ(run.startedMs, kBaseMs);
  EXPECT_EQ(run.stoppedMs, kBaseMs + 10'000);
  EXPECT_TRUE(run.stopRecorded);
  EXPECT_EQ(run.total, 4);
  EXPECT_EQ(run.answered, 3);
  EXPECT_EQ(run.failed, 1);

  ASSERT_EQ(span.samples.size(), 3);
  const HistorySample& first = span.samples[0];
  EXPECT_EQ(first.runId, run.id);
  EXPECT_EQ(first.startS, kBaseMs / 1000);
  EXPECT_EQ(first.spanS, 1);
  EXPECT_EQ(first.sent, 2);
  EXPECT_EQ(first.failed, 0);
  EXPECT_EQ(first.rttMinUs, 1500);
  EXPECT_EQ(first.rttMedianUs, 2000);
  EXPECT_EQ(first.rttMaxUs, 2500);
  EXPECT_EQ(span.samples[1].failed, 1);
  EXPECT_FALSE(span.samples[1].rttMedianUs.has_value());
  EXPECT_EQ(span.samples[2].startS, kBaseMs / 1000 + 2);

  ASSERT_EQ(span.outages.size(), 1);
  EXPECT_EQ(span.outages[0].startedMs, kBaseMs + 1100);
  EXPECT_EQ(span.outages[0].endedMs, kBaseMs + 2100);
  EXPECT_EQ(span.outages[0].endKind, QStringLiteral("recovered"));
  EXPECT_EQ(span.outages[0].failed, 1);
  EXPECT_EQ(span.outages[0].status, 11010);
  EXPECT_EQ(span.outages[0].statusText, QStringLiteral("Request Timed Out."));

  ASSERT_EQ(span.gaps.size(), 1);
  EXPECT_EQ(span.gaps[0].kind, QStringLiteral("sleep"));
  EXPECT_EQ(span.gaps[0].beganMs, kBaseMs + 3000);
  EXPECT_EQ(span.gaps[0].endedMs, kBaseMs + 9000);
}

struct SpanCase {
  const char* name;
  const char* host;
  std::int64_t fromMs, toMs;  // after kBaseMs
  QStringList runHosts;       // the runs read, in order
  int samples;
};

class ReaderSpanTest : public ::testing::TestWithParam<SpanCase> {};

TEST_P(ReaderSpanTest, OnlyWhatTouchesTheSpanIsRead) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  RecordFixture(path);
  const SpanCase& c = GetParam();
  const HistoryReadResult read =
      ReadHistorySpan(path, QString::fromLatin1(c.host), kBaseMs + c.fromMs, kBaseMs + c.toMs);
  ASSERT_TRUE(read.span) << read.error.toStdString();
  QStringList hosts;
  for (const HistoryRun& run : read.span->runs) hosts.append(run.host);
  EXPECT_EQ(hosts, c.runHosts);
  EXPECT_EQ(read.span->samples.size(), c.samples);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderSpanTest,
    ::testing::Values(SpanCase{"WholeHourOfA", "a", 0, 3'700'000, {"a", "a"}, 4},
                      SpanCase{"EveryHost", "", 0, 3'700'000, {"a", "b", "a"}, 5},
                      SpanCase{"OnlyTheLaterRun", "a", 11'000, 3'700'000, {"a"}, 1},
                      SpanCase{"OneSecondOfTheRun", "a", 1000, 2000, {"a"}, 1},
                      SpanCase{"NothingBefore", "a", -100'000, 0, {}, 0},
                      SpanCase{"AnotherHost", "c", 0, 3'700'000, {}, 0}),
    [](const auto& info) { return info.param.name; });

TEST(HistoryReaderTest, HostsOfASpanAreListedOnce) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  RecordFixture(path);
  EXPECT_EQ(ReadHistoryHosts(path, kBaseMs, kBaseMs + 3'700'000), (QStringList{"a", "b"}));
  EXPECT_EQ(ReadHistoryHosts(path, kBaseMs + 1'700'000, kBaseMs + 1'900'000), (QStringList{"b"}));
  EXPECT_TRUE(ReadHistoryHosts(dir.filePath(QStringLiteral("none.sqlite")), 0, kBaseMs).isEmpty());
}

struct ErrorCase {
  const char* name;
  QByteArray (*make)(const QString& path);  // makes the file; returns its bytes
  const char* says;
};

QByteArray NoFile(const QString&) { return QByteArray(); }
QByteArray Garbage(const QString& path) {
  test::WriteBytes(path, QByteArray(5000, '\x5a'));
  return test::Bytes(path);
}
QByteArray Newer(const QString& path) {
  test::Execute(path, "PRAGMA user_version = 9; CREATE TABLE runs (x);");
  return test::Bytes(path);
}

class ReaderErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ReaderErrorTest, AFileThatCannotBeReadIsSaidAndLeftAlone) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  const QByteArray before = GetParam().make(path);
  const HistoryReadResult read = ReadHistorySpan(path, QStringLiteral("a"), 0, kBaseMs);
  EXPECT_FALSE(read.span.has_value());
  EXPECT_TRUE(read.error.contains(QString::fromUtf8(GetParam().says).arg(path)))
      << read.error.toStdString();
  EXPECT_EQ(test::Bytes(path), before);
  EXPECT_EQ(QFileInfo::exists(path), !before.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderErrorTest,
    ::testing::Values(ErrorCase{"Missing", NoFile, "No history recorded yet: %1"},
                      ErrorCase{"Damaged", Garbage, "The echo history %1 is damaged"},
                      ErrorCase{"Newer", Newer,
                                "The echo history %1 was written by a newer Halvex (schema "
                                "version 9)"}),
    [](const auto& info) { return info.param.name; });

TEST(HistoryReaderTest, ReadsWhileAnotherConnectionWritesAndChangesNothing) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  RecordFixture(path);
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer,
                         "PRAGMA wal_checkpoint(TRUNCATE); BEGIN IMMEDIATE; "
                         "DELETE FROM samples; INSERT INTO gaps (run_id, kind, began_ms, ended_ms) "
                         "VALUES (1, 'sleep', 0, 1)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  const QByteArray before = test::Bytes(path);
  const HistoryReadResult read = ReadHistorySpan(path, QString(), 0, kBaseMs + 3'700'000);
  ASSERT_TRUE(read.span) << read.error.toStdString();
  EXPECT_EQ(read.span->samples.size(), 5);  // what was committed
  EXPECT_EQ(read.span->gaps.size(), 1);
  sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(writer);
  EXPECT_EQ(test::Bytes(path), before);
}

TEST(HistoryReaderTest, DefaultPathFollowsXdgDataHome) {
  const QByteArray saved = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", "/srv/data");
  EXPECT_EQ(DefaultHistoryPath(), QStringLiteral("/srv/data/halvex/history.sqlite"));
  qunsetenv("XDG_DATA_HOME");
  EXPECT_EQ(DefaultHistoryPath(),
            QDir::homePath() + QStringLiteral("/.local/share/halvex/history.sqlite"));
  if (!saved.isNull()) qputenv("XDG_DATA_HOME", saved);
}

}  // namespace
}  // namespace halvex
