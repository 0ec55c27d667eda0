// The hours table: each row holds what the minutes of its run and hour
// hold, worked out when a file is upgraded and when the writer adds a
// second; read back as rows an hour long.
#include <gtest/gtest.h>

#include "StoreFixture.h"
#include "store/HistoryDatabase.h"
#include "store/HistoryReader.h"
#include "store/HistoryRecorder.h"
#include "store/HistorySchema.h"
#include "store/HourRollup.h"
#include "store/MinuteRollup.h"
#include "store/SqliteStatement.h"

namespace halvex {
namespace {

using test::Answer;
using test::Failure;
using test::kBaseMs;
using test::Rows;
using test::StartAt;
using test::StopAt;

const char kRun[] =
    "INSERT INTO runs (id, host, address, names_resolved, timeout_ms, interval_ms, payload_bytes, "
    "payload_kind, payload_byte, log_path, started_ms, stopped_ms, last_seen_ms) VALUES "
    "(1, 'h', 'a', 0, 1, 1, 1, 'sequence', 0, '', -5000, 7200000, 7200000);";

// Rows of run 1 in three hours:
//   -3600: a second before 1970 belongs to the hour before it;
//       0: minute 0 (median 2000 of 4 answers), minute 60 (failures only,
//          no round trips), minute 3540 (median 6000 of 5 answers): the
//          minutes' medians weighted by their answers give 6000;
//    3600: one second.
const char kSamples[] =
    "INSERT INTO samples VALUES (1, -1, 1, 1, 0, 700, 700, 700);"
    "INSERT INTO samples VALUES (1, 0, 1, 1, 0, 1000, 1000, 1000);"
    "INSERT INTO samples VALUES (1, 5, 1, 3, 1, 2500, 3000, 3500);"
    "INSERT INTO samples VALUES (1, 59, 1, 1, 0, 2000, 2000, 2000);"
    "INSERT INTO samples VALUES (1, 61, 1, 1, 1, NULL, NULL, NULL);"
    "INSERT INTO samples VALUES (1, 62, 1, 2, 2, NULL, NULL, NULL);"
    "INSERT INTO samples VALUES (1, 3599, 1, 5, 0, 5000, 6000, 7000);"
    "INSERT INTO samples VALUES (1, 3600, 1, 1, 0, 100, 100, 100);";

const std::vector<QStringList> kHours = {
    {"-3600", "1", "0", "700", "700", "700"},
    {"0", "13", "4", "1000", "6000", "7000"},
    {"3600", "1", "0", "100", "100", "100"},
};

const char kHoursSql[] =
    "SELECT start_s, sent, failed, rtt_min_us, rtt_median_us, rtt_max_us FROM hours "
    "WHERE run_id = 1 ORDER BY start_s";

TEST(HourRollupTest, AVersionThreeFileGetsItsHoursWorkedOutOnTheUpgrade) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    const QByteArray v3 =
        QByteArray(kHistorySchemaV1) + kMinutesTableSql + kMinutePairsColumnSql + kRun + kSamples;
    EXPECT_EQ(ExecuteSql(db, v3.constData()), SQLITE_OK);
    EXPECT_EQ(RollUpAllMinutes(db), SQLITE_OK);
    EXPECT_EQ(ExecuteSql(db, "PRAGMA user_version = 3"), SQLITE_OK);
    sqlite3_close(db);
  }
  const std::vector<QStringList> minutesBefore =
      Rows(path, "SELECT * FROM minutes ORDER BY run_id, start_s");
  {
    HistoryDatabase db;
    const HistoryOpenResult opened = db.Open(path, 1000, QDateTime::fromSecsSinceEpoch(0));
    ASSERT_TRUE(opened.opened) << opened.problem.toStdString();
  }
  EXPECT_EQ(test::One(path, "PRAGMA user_version"), QString::number(kHistorySchemaVersion));
  EXPECT_EQ(Rows(path, kHoursSql), kHours);
  // The rest stays as it was.
  EXPECT_EQ(Rows(path, "SELECT * FROM minutes ORDER BY run_id, start_s"), minutesBefore);
  EXPECT_EQ(test::One(path, "SELECT COUNT(*) FROM samples"), QStringLiteral("8"));

  // Read back an hour a row; the seconds and minutes as before.
  struct Case {
    SampleRows rows;
    qsizetype count;
    std::int32_t span;
  };
  for (const Case& c : {Case{SampleRows::Hours, 3, 3600}, Case{SampleRows::Minutes, 5, 60},
                        Case{SampleRows::Every, 8, 1}}) {
    HistoryReadOptions options;
    options.samples = c.rows;
    const HistoryReadResult read =
        ReadHistorySpan(path, QStringLiteral("h"), -3'600'000, 7'200'000, options);
    ASSERT_TRUE(read.span) << read.error.toStdString();
    ASSERT_EQ(read.span->samples.size(), c.count);
    std::int64_t sent = 0;
    for (const HistorySample& s : read.span->samples) {
      EXPECT_EQ(s.spanS, c.span);
      sent += s.sent;
    }
    EXPECT_EQ(sent, 15);
  }
  // An hour row reaching into the span read is read, though it starts before.
  HistoryReadOptions options;
  options.samples = SampleRows::Hours;
  const HistoryReadResult late =
      ReadHistorySpan(path, QStringLiteral("h"), 3'599'000, 3'600'000, options);
  ASSERT_TRUE(late.span);
  ASSERT_EQ(late.span->samples.size(), 1);
  EXPECT_EQ(late.span->samples[0].startS, 0);
  EXPECT_EQ(late.span->samples[0].rttMedianUs, 6000);
}

// A file of version 3 (no hours yet) read for hours gives its minutes.
TEST(HourRollupTest, AFileWithoutHoursIsReadByTheMinute) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
  const QByteArray v3 =
      QByteArray(kHistorySchemaV1) + kMinutesTableSql + kMinutePairsColumnSql + kRun + kSamples;
  EXPECT_EQ(ExecuteSql(db, v3.constData()), SQLITE_OK);
  EXPECT_EQ(RollUpAllMinutes(db), SQLITE_OK);
  EXPECT_EQ(ExecuteSql(db, "PRAGMA journal_mode = WAL; PRAGMA user_version = 3"), SQLITE_OK);
  sqlite3_close(db);
  HistoryReadOptions options;
  options.samples = SampleRows::Hours;
  const HistoryReadResult read =
      ReadHistorySpan(path, QStringLiteral("h"), -3'600'000, 7'200'000, options);
  ASSERT_TRUE(read.span) << read.error.toStdString();
  ASSERT_EQ(read.span->samples.size(), 5);
  EXPECT_EQ(read.span->samples[0].spanS, 60);
}

// The writer works out each hour its batch touched, once, from the minutes
// as they then stand: an hour written in two batches holds both.
TEST(HourRollupTest, TheRecorderKeepsTheHoursInStepWithTheMinutes) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  // The first whole hour after the base, and the second before it.
  const std::int64_t hourMs = (HourOf(kBaseMs / 1000) + 3600) * 1000;
  {
    HistoryRecorder recorder(path);
    recorder.RunStarted(StartAt(hourMs - 2000));
    recorder.EchoCounted(Answer(hourMs - 1900, 4000));
    recorder.EchoCounted(Answer(hourMs + 100, 1000));
    recorder.EchoCounted(Failure(hourMs + 1100));
    ASSERT_TRUE(recorder.WaitUntilWritten(20000));
    // Later in the same hour, a batch of its own: three answers at 3000.
    for (std::int64_t s = 0; s < 3; ++s)
      recorder.EchoCounted(Answer(hourMs + 1'800'000 + s * 1000 + 100, 3000));
    recorder.RunStopped(StopAt(hourMs + 1'810'000, 6, 5, 1));
    ASSERT_TRUE(recorder.WaitUntilWritten(20000));
  }
  const QByteArray hourS = QByteArray::number(hourMs / 1000);
  const QByteArray sql = "SELECT start_s - " + hourS +
                         ", sent, failed, rtt_min_us, rtt_median_us, rtt_max_us FROM hours "
                         "ORDER BY start_s";
  const std::vector<QStringList> want = {{"-3600", "1", "0", "4000", "4000", "4000"},
                                         {"0", "5", "1", "1000", "3000", "3000"}};
  EXPECT_EQ(Rows(path, sql), want);
  // As worked out from all the minutes at once.
  ASSERT_TRUE(test::Execute(path, "DELETE FROM hours"));
  {
    HistoryDatabase db;
    ASSERT_TRUE(db.Open(path, 1000, QDateTime::fromSecsSinceEpoch(0)).opened);
    ASSERT_EQ(RollUpAllHours(db.Handle()), SQLITE_OK);
  }
  EXPECT_EQ(Rows(path, sql), want);
}

}  // namespace
}  // namespace halvex
