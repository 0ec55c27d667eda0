// The minutes table: each row holds what the sample rows of its run and
// minute hold, their round trips packed too, worked out when a file is
// upgraded, when the writer adds a second, and when seconds are folded.
#include <gtest/gtest.h>

#include "StoreFixture.h"
#include "store/HistoryDatabase.h"
#include "store/HistoryRecorder.h"
#include "store/HistorySchema.h"
#include "store/MinuteRollup.h"
#include "store/SampleFolding.h"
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
    "payload_kind, payload_byte, log_path, started_ms, last_seen_ms) VALUES "
    "(1, 'h', 'a', 0, 1, 1, 1, 'sequence', 0, '', 0, 0);";

// Rows of run 1 by minute; every minute a case of its own:
//   -60: a second before 1970 belongs to the minute before it;
//     0: medians 1000 (1 answer), 3000 (2), 2000 (1): half the 4 answers
//        are reached at 2000; min and max over the seconds;
//    60: only failures: no round trips;
//   120: a folded minute stands as it is;
//   180: nothing (a gap): no row;
//   240: a second answered twice, one answered once: the twice weighs more.
const char kSamples[] =
    "INSERT INTO samples VALUES (1, -1, 1, 1, 0, 700, 700, 700);"
    "INSERT INTO samples VALUES (1, 0, 1, 1, 0, 1000, 1000, 1000);"
    "INSERT INTO samples VALUES (1, 5, 1, 3, 1, 2500, 3000, 3500);"
    "INSERT INTO samples VALUES (1, 59, 1, 1, 0, 2000, 2000, 2000);"
    "INSERT INTO samples VALUES (1, 61, 1, 1, 1, NULL, NULL, NULL);"
    "INSERT INTO samples VALUES (1, 62, 1, 2, 2, NULL, NULL, NULL);"
    "INSERT INTO samples VALUES (1, 120, 60, 58, 3, 100, 400, 9000);"
    "INSERT INTO samples VALUES (1, 240, 1, 1, 0, 50, 50, 50);"
    "INSERT INTO samples VALUES (1, 241, 1, 2, 0, 80, 90, 100);";

const std::vector<QStringList> kMinutes = {
    {"-60", "1", "0", "700", "700", "700"},   {"0", "5", "1", "1000", "2000", "3500"},
    {"60", "3", "3", "NULL", "NULL", "NULL"}, {"120", "58", "3", "100", "400", "9000"},
    {"240", "3", "0", "50", "90", "100"},
};

const char kMinutesSql[] =
    "SELECT start_s, sent, failed, rtt_min_us, rtt_median_us, rtt_max_us FROM minutes "
    "WHERE run_id = 1 ORDER BY start_s";

TEST(MinuteRollupTest, AVersionOneFileGetsItsMinutesWorkedOutOnTheUpgrade) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  const QByteArray v1 = QByteArray(kHistorySchemaV1) + "PRAGMA user_version = 1;" + kRun + kSamples;
  ASSERT_TRUE(test::Execute(path, v1.constData()));
  {
    HistoryDatabase db;
    const HistoryOpenResult opened = db.Open(path, 1000, QDateTime::fromSecsSinceEpoch(0));
    ASSERT_TRUE(opened.opened) << opened.problem.toStdString();
  }
  EXPECT_EQ(test::One(path, "PRAGMA user_version"), QString::number(kHistorySchemaVersion));
  EXPECT_EQ(Rows(path, kMinutesSql), kMinutes);
  // The samples themselves are untouched.
  EXPECT_EQ(test::One(path, "SELECT COUNT(*) FROM samples"), QStringLiteral("9"));
}

// Each minute's rows' medians and answers, in order of median (MinutePairs.h):
// -60 (700, 1); 0 (1000, 1) (2000, 1) (3000, 2); 60 none; 120 the folded
// row (400, 55); 240 (50, 1) (90, 2).
const std::vector<QStringList> kPairs = {
    {"-60", "01f80a01"}, {"0", "01d00f01d00f01d00f02"}, {"60", "01"},
    {"120", "01a00637"}, {"240", "0164015002"},
};

const char kPairsSql[] =
    "SELECT start_s, hex(median_pairs) FROM minutes WHERE run_id = 1 ORDER BY start_s";

std::vector<QStringList> Lower(std::vector<QStringList> rows) {
  for (QStringList& row : rows)
    for (QString& value : row) value = value.toLower();
  return rows;
}

// A file an older Halvex left at version 2: its minutes lack the round
// trips, which the upgrade works out; the rest of each row stays.
TEST(MinuteRollupTest, AVersionTwoFileGetsEachMinutesRoundTripsOnTheUpgrade) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    const QByteArray v2 = QByteArray(kHistorySchemaV1) + kMinutesTableSql + kRun + kSamples;
    EXPECT_EQ(ExecuteSql(db, v2.constData()), SQLITE_OK);
    EXPECT_EQ(RollUpAllMinutesOfVersion2(db), SQLITE_OK);
    EXPECT_EQ(ExecuteSql(db, "PRAGMA user_version = 2"), SQLITE_OK);
    sqlite3_close(db);
  }
  ASSERT_EQ(Rows(path, kMinutesSql), kMinutes);
  {
    HistoryDatabase db;
    const HistoryOpenResult opened = db.Open(path, 1000, QDateTime::fromSecsSinceEpoch(0));
    ASSERT_TRUE(opened.opened) << opened.problem.toStdString();
  }
  EXPECT_EQ(test::One(path, "PRAGMA user_version"), QString::number(kHistorySchemaVersion));
  EXPECT_EQ(Rows(path, kMinutesSql), kMinutes);
  EXPECT_EQ(Lower(Rows(path, kPairsSql)), kPairs);
}

TEST(MinuteRollupTest, OneMinuteIsWorkedOutAgainAndTheOthersAreLeft) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
  QString error;
  ASSERT_TRUE(UpgradeHistorySchema(db, &error)) << error.toStdString();
  ASSERT_EQ(ExecuteSql(db, (QByteArray(kRun) + kSamples).constData()), SQLITE_OK);
  ASSERT_EQ(RollUpAllMinutes(db), SQLITE_OK);
  // A late second of minute 0 with a high median moves its median up: 5 answers.
  ASSERT_EQ(ExecuteSql(db,
                       "INSERT INTO samples VALUES (1, 30, 1, 2, 0, 4000, 4000, 4000);"
                       "UPDATE minutes SET sent = -1 WHERE start_s = 240"),
            SQLITE_OK);
  EXPECT_EQ(RollUpMinute(db, 1, 30), SQLITE_OK);
  sqlite3_close(db);
  std::vector<QStringList> want = kMinutes;
  want[1] = {"0", "7", "1", "1000", "3000", "4000"};
  want[4][1] = QStringLiteral("-1");  // not this minute's turn
  EXPECT_EQ(Rows(path, kMinutesSql), want);
  // (4000, 2) joins minute 0's round trips.
  std::vector<QStringList> pairs = kPairs;
  pairs[1][1] = QStringLiteral("01d00f01d00f01d00f02d00f02");
  EXPECT_EQ(Lower(Rows(path, kPairsSql)), pairs);
}

TEST(MinuteRollupTest, TheRecorderKeepsTheMinutesAndFoldingLeavesThemAsTheyWere) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  const std::int64_t old = kBaseMs - 40LL * 86'400'000;
  {
    const test::ClockAt clock(old + 62'000);
    HistoryRecorder recorder(path);
    recorder.RunStarted(StartAt(old));
    for (std::int64_t us : {1000, 2000, 3000}) recorder.EchoCounted(Answer(old + 100, us));
    recorder.EchoCounted(Answer(old + 1100, 5000));
    recorder.EchoCounted(Failure(old + 2100));
    for (std::int64_t us : {400, 600}) recorder.EchoCounted(Answer(old + 60'100, us));
    for (std::int64_t us : {900, 100, 800}) recorder.EchoCounted(Answer(old + 61'100, us));
    recorder.RunStopped(StopAt(old + 62'000, 10, 9, 1));
    ASSERT_TRUE(recorder.WaitUntilWritten(20000));
  }
  const QByteArray oldS = QByteArray::number(old / 1000);
  const QByteArray sql = "SELECT start_s - " + oldS +
                         ", sent, failed, rtt_min_us, rtt_median_us, rtt_max_us FROM minutes "
                         "WHERE run_id = 1 ORDER BY start_s";
  const std::vector<QStringList> want = {{"0", "5", "1", "1000", "2000", "5000"},
                                         {"60", "5", "0", "100", "800", "900"}};
  EXPECT_EQ(Rows(path, sql), want);
  // Minute 0's seconds: 2000 us of three answers, 5000 of one, a failure.
  const QByteArray pairsSql = "SELECT hex(median_pairs) FROM minutes WHERE start_s = " + oldS;
  EXPECT_EQ(test::One(path, pairsSql).toLower(), QStringLiteral("01a01f03f02e01"));

  HistoryDatabase db;
  ASSERT_TRUE(db.Open(path, 1000, QDateTime::fromMSecsSinceEpoch(kBaseMs)).opened);
  ASSERT_TRUE(FoldAll(db.Handle(), FoldCutoff(kBaseMs / 1000)).ok);
  db.Close();
  ASSERT_EQ(test::One(path, "SELECT COUNT(*) FROM samples WHERE span_s = 1"), QStringLiteral("0"));
  EXPECT_EQ(Rows(path, sql), want);
  // Folded, the minute keeps its seconds' pairs: a day's percentiles do not
  // change when its seconds are folded.
  EXPECT_EQ(test::One(path, pairsSql).toLower(), QStringLiteral("01a01f03f02e01"));
  EXPECT_EQ(Rows(path, "SELECT start_s - " + oldS +
                           ", span_s, sent, failed, rtt_min_us, rtt_median_us, rtt_max_us "
                           "FROM samples ORDER BY start_s"),
            (std::vector<QStringList>{{"0", "60", "5", "1", "1000", "2000", "5000"},
                                      {"60", "60", "5", "0", "100", "800", "900"}}));
}

}  // namespace
}  // namespace halvex
