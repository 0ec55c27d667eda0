// Reading the history at the detail its reader needs: the rows as stored,
// a row a minute for long views, none, and the echoes of stretches of time
// added up as they are read, each equal to what the full read's rows add up to.
#include <gtest/gtest.h>

#include <QMap>
#include <algorithm>

#include "StoreFixture.h"
#include "store/HistoryDatabase.h"
#include "store/HistoryReader.h"
#include "store/MinuteRollup.h"
#include "store/SqliteStatement.h"

namespace halvex {
namespace {

using test::kBaseMs;
constexpr std::int64_t kBaseS = kBaseMs / 1000;

// Three hours of host "h" at one echo a second: the first ten minutes
// folded, five failures every ten minutes, asleep from 3600 s to 4200 s;
// host "g" for two minutes in between.
void MakeFixture(const QString& path) {
  HistoryDatabase db;
  ASSERT_TRUE(db.Open(path, 1000, QDateTime::fromMSecsSinceEpoch(kBaseMs)).opened);
  const QByteArray base = QByteArray::number(kBaseS);
  const QByteArray sql =
      "INSERT INTO runs (id, host, address, names_resolved, timeout_ms, interval_ms, "
      "payload_bytes, payload_kind, payload_byte, log_path, started_ms, stopped_ms, last_seen_ms) "
      "VALUES (1, 'h', 'a', 0, 1, 1, 1, 'sequence', 0, '', " +
      base + "000, (" + base +
      " + 10800) * 1000, 0), (2, 'g', 'b', 0, 1, 1, 1, 'sequence', 0, '', " + base +
      "000 + 5000000, " + base +
      "000 + 5120000, 0);"
      "INSERT INTO gaps (run_id, kind, began_ms, ended_ms) VALUES (1, 'sleep', (" +
      base + " + 3600) * 1000, (" + base +
      " + 4200) * 1000);"
      "WITH RECURSIVE t(s) AS (SELECT 600 UNION ALL SELECT s + 1 FROM t WHERE s < 10799) "
      "INSERT INTO samples SELECT 1, " +
      base +
      " + s, 1, 1, s % 600 < 5, "
      "  IIF(s % 600 < 5, NULL, 1000 + s * 37 % 900), IIF(s % 600 < 5, NULL, 1000 + s * 37 % 900),"
      "  IIF(s % 600 < 5, NULL, 1000 + s * 37 % 900) FROM t WHERE s < 3600 OR s >= 4200;"
      "WITH RECURSIVE t(m) AS (SELECT 0 UNION ALL SELECT m + 60 FROM t WHERE m < 540) "
      "INSERT INTO samples SELECT 1, " +
      base +
      " + m, 60, 60, IIF(m = 0, 5, 0), 900, "
      "  1000 + m, 2000 + m FROM t;"
      "WITH RECURSIVE t(s) AS (SELECT 5000 UNION ALL SELECT s + 1 FROM t WHERE s < 5119) "
      "INSERT INTO samples SELECT 2, " +
      base + " + s, 1, 2, 0, 300, 300 + s % 3, 400 FROM t;";
  ASSERT_EQ(ExecuteSql(db.Handle(), sql.constData()), SQLITE_OK)
      << SqliteError(db.Handle()).toStdString();
  ASSERT_EQ(RollUpAllMinutes(db.Handle()), SQLITE_OK);
}

HistoryReadResult Read(const QString& path, const char* host, SampleRows rows,
                       QList<std::pair<std::int64_t, std::int64_t>> totals = {}) {
  HistoryReadOptions options;
  options.samples = rows;
  options.totalsMs = std::move(totals);
  return ReadHistorySpan(path, QString::fromLatin1(host), kBaseMs, kBaseMs + 10'800'000, options);
}

std::int64_t SentOf(const HistorySpan& span) {
  std::int64_t sent = 0;
  for (const HistorySample& s : span.samples) sent += s.sent;
  return sent;
}

struct RowsCase {
  const char* name;
  SampleRows rows;
  bool versionOne;  // the file as an older Halvex left it, without minutes
  qsizetype samples;
  std::int32_t spanS;  // of every row but the folded ones; 0: no rows
};

class ReadRowsTest : public ::testing::TestWithParam<RowsCase> {};

TEST_P(ReadRowsTest, TheRowsAskedForHoldTheSameEchoes) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  MakeFixture(path);
  const RowsCase& c = GetParam();
  if (c.versionOne) ASSERT_TRUE(test::Execute(path, "DROP TABLE minutes; PRAGMA user_version = 1"));
  const HistoryReadResult read = Read(path, "h", c.rows);
  ASSERT_TRUE(read.span) << read.error.toStdString();
  EXPECT_EQ(read.span->runs.size(), 1);
  EXPECT_EQ(read.span->gaps.size(), 1);
  ASSERT_EQ(read.span->samples.size(), c.samples);
  if (c.samples == 0) return;
  // 10,800 seconds less the 600 asleep.
  EXPECT_EQ(SentOf(*read.span), 10'200);
  for (const HistorySample& s : read.span->samples)
    if (s.startS - kBaseS >= 600) ASSERT_EQ(s.spanS, c.spanS) << s.startS - kBaseS;
  EXPECT_TRUE(std::is_sorted(
      read.span->samples.cbegin(), read.span->samples.cend(),
      [](const HistorySample& a, const HistorySample& b) { return a.startS < b.startS; }));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadRowsTest,
    ::testing::Values(RowsCase{"AsStored", SampleRows::Every, false, 10 + 9600, 1},
                      RowsCase{"Minutes", SampleRows::Minutes, false, 180 - 10, 60},
                      RowsCase{"None", SampleRows::None, false, 0, 0},
                      RowsCase{"MinutesOfAnOlderFile", SampleRows::Minutes, true, 10 + 9600, 1}),
    [](const auto& info) { return info.param.name; });

// What the full read's rows starting in [firstMs, lastMs) add up to.
EchoTotals SumOfRows(const HistorySpan& span, std::int64_t firstMs, std::int64_t lastMs) {
  EchoTotals totals;
  QMap<std::int64_t, std::int64_t> medians;
  for (const HistorySample& s : span.samples) {
    if (s.startS * 1000 < firstMs || s.startS * 1000 >= lastMs) continue;
    totals.sent += s.sent;
    totals.failed += s.failed;
    if (s.rttMaxUs) totals.maxUs = std::max(totals.maxUs.value_or(0), *s.rttMaxUs);
    if (s.rttMedianUs && s.sent > s.failed) medians[*s.rttMedianUs] += s.sent - s.failed;
  }
  for (auto it = medians.cbegin(); it != medians.cend(); ++it)
    totals.medians.append({it.key(), it.value()});
  return totals;
}

// Each median once with the sum of its weights, in order.
QList<std::pair<std::int64_t, std::int64_t>> Gathered(
    const QList<std::pair<std::int64_t, std::int64_t>>& medians) {
  QMap<std::int64_t, std::int64_t> byMedian;
  for (const auto& [median, weight] : medians) byMedian[median] += weight;
  QList<std::pair<std::int64_t, std::int64_t>> gathered;
  for (auto it = byMedian.cbegin(); it != byMedian.cend(); ++it)
    gathered.append({it.key(), it.value()});
  return gathered;
}

TEST(HistoryReaderTest, TotalsOfEachStretchAreWhatItsRowsAddUpTo) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  MakeFixture(path);
  struct Stretch {
    const char* name;
    std::int64_t firstMs, lastMs;  // after kBaseMs
    std::int64_t sentOfH;          // worked out by hand
  };
  const Stretch stretches[] = {
      {"everything", 0, 10'800'000, 10'200},
      // A folded minute counts where its first second lies: 300 s is out.
      {"from within a folded minute", 300'500, 3'600'000, 240 + 3000},
      {"asleep", 3'700'000, 4'100'000, 0},
      {"before the run", -1'000'000, 0, 0},
      {"one second by its milliseconds", 7'199'999, 7'200'001, 1},
      {"nothing at all", 20'000'000, 20'000'000, 0},
  };
  QList<std::pair<std::int64_t, std::int64_t>> asked;
  for (const Stretch& s : stretches) asked.append({kBaseMs + s.firstMs, kBaseMs + s.lastMs});
  const HistoryReadResult summed = Read(path, "", SampleRows::None, asked);
  const HistoryReadResult full = Read(path, "", SampleRows::Every);
  ASSERT_TRUE(summed.span && full.span) << summed.error.toStdString();
  EXPECT_TRUE(summed.span->samples.isEmpty());
  EXPECT_EQ(summed.totals.keys(), (QStringList{"g", "h"}));
  for (const char* host : {"g", "h"}) {
    HistorySpan own;
    for (const HistorySample& s : full.span->samples)
      if ((s.runId == 1) == (qstrcmp(host, "h") == 0)) own.samples.append(s);
    const QList<EchoTotals> totals = summed.totals.value(QString::fromLatin1(host));
    ASSERT_EQ(totals.size(), std::size(stretches));
    for (std::size_t i = 0; i < std::size(stretches); ++i) {
      const Stretch& s = stretches[i];
      const EchoTotals want = SumOfRows(own, kBaseMs + s.firstMs, kBaseMs + s.lastMs);
      const std::string what = std::string(host) + ", " + s.name;
      EXPECT_EQ(totals[i].sent, want.sent) << what;
      EXPECT_EQ(totals[i].failed, want.failed) << what;
      EXPECT_EQ(totals[i].maxUs, want.maxUs) << what;
      EXPECT_EQ(Gathered(totals[i].medians), want.medians) << what;
      if (qstrcmp(host, "h") == 0) EXPECT_EQ(totals[i].sent, s.sentOfH) << what;
    }
  }
  // Host "g": 120 seconds of 2 echoes with three medians, in the first stretch.
  EXPECT_EQ(Gathered(summed.totals.value(QStringLiteral("g"))[0].medians),
            (QList<std::pair<std::int64_t, std::int64_t>>{{300, 80}, {301, 80}, {302, 80}}));
}

// The reader gives a stretch's medians once each, their answers summed, in
// order of median, whatever their size: a day of a thousand seconds whose
// medians repeat and run from 0 to past 2^33 us.
TEST(HistoryReaderTest, EachMedianOfAStretchComesOnceInOrder) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  HistoryDatabase db;
  ASSERT_TRUE(db.Open(path, 1000, QDateTime::fromMSecsSinceEpoch(kBaseMs)).opened);
  const QByteArray base = QByteArray::number(kBaseS);
  const QByteArray sql =
      "INSERT INTO runs (id, host, address, names_resolved, timeout_ms, interval_ms, "
      "payload_bytes, payload_kind, payload_byte, log_path, started_ms, stopped_ms, last_seen_ms) "
      "VALUES (1, 'h', 'a', 0, 1, 1, 1, 'sequence', 0, '', " +
      base + "000, (" + base +
      " + 1000) * 1000, 0);"
      "WITH RECURSIVE t(s) AS (SELECT 0 UNION ALL SELECT s + 1 FROM t WHERE s < 999) "
      "INSERT INTO samples SELECT 1, " +
      base + " + s, 1, 1 + s % 3, 0, 0, (s * 7919 % 97) * (s * 7919 % 97) * 1000003, 0 FROM t;";
  ASSERT_EQ(ExecuteSql(db.Handle(), sql.constData()), SQLITE_OK)
      << SqliteError(db.Handle()).toStdString();
  ASSERT_EQ(RollUpAllMinutes(db.Handle()), SQLITE_OK);
  db.Close();
  QMap<std::int64_t, std::int64_t> want;
  for (std::int64_t s = 0; s < 1000; ++s) {
    const std::int64_t r = s * 7919 % 97;
    want[r * r * 1000003] += 1 + s % 3;
  }
  ASSERT_GT(want.lastKey(), std::int64_t{1} << 33);
  // Whole minutes from the minutes table, and a stretch of seconds alone.
  for (const auto& [firstS, lastS] : {std::pair<std::int64_t, std::int64_t>{0, 1000}, {1, 999}}) {
    const HistoryReadResult read =
        Read(path, "h", SampleRows::None, {{(kBaseS + firstS) * 1000, (kBaseS + lastS) * 1000}});
    ASSERT_TRUE(read.span) << read.error.toStdString();
    const QList<std::pair<std::int64_t, std::int64_t>> medians =
        read.totals.value(QStringLiteral("h")).value(0).medians;
    if (firstS == 0) {
      QList<std::pair<std::int64_t, std::int64_t>> expected;
      for (auto it = want.cbegin(); it != want.cend(); ++it)
        expected.append({it.key(), it.value()});
      EXPECT_EQ(medians, expected);
    } else {
      EXPECT_TRUE(std::is_sorted(medians.begin(), medians.end(), [](const auto& a, const auto& b) {
        return a.first <= b.first;
      })) << "each median once, in order";
    }
  }
}

struct DamageCase {
  const char* name;
  const char* set;  // what some of host h's minutes get as median_pairs
};

class DamagedMinutesTest : public ::testing::TestWithParam<DamageCase> {};

// The minutes' packed round trips missing or damaged: those minutes are
// added up from their seconds, and the totals stay what the rows add up to.
TEST_P(DamagedMinutesTest, AreReadFromTheirSeconds) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  MakeFixture(path);
  // Every third minute, runs of them side by side among good ones, and the
  // folded ones at the start.
  const QByteArray damage = QByteArray("UPDATE minutes SET median_pairs = ") + GetParam().set +
                            " WHERE run_id = 1 AND ((start_s / 60) % 3 = 0 OR start_s < " +
                            QByteArray::number(kBaseS + 300) + ")";
  ASSERT_TRUE(test::Execute(path, damage.constData()));
  ASSERT_NE(test::One(path,
                      "SELECT COUNT(*) FROM minutes WHERE run_id = 1 AND median_pairs IS "
                      "NOT NULL AND substr(hex(median_pairs), 1, 2) = '01'"),
            QStringLiteral("0"));
  const QList<std::pair<std::int64_t, std::int64_t>> asked = {
      {kBaseMs, kBaseMs + 10'800'000},
      {kBaseMs + 61'000, kBaseMs + 4'000'500},
      {kBaseMs + 5'000'000, kBaseMs + 5'120'000}};
  const HistoryReadResult summed = Read(path, "h", SampleRows::None, asked);
  const HistoryReadResult full = Read(path, "h", SampleRows::Every);
  ASSERT_TRUE(summed.span && full.span) << summed.error.toStdString();
  const QList<EchoTotals> totals = summed.totals.value(QStringLiteral("h"));
  ASSERT_EQ(totals.size(), asked.size());
  for (qsizetype i = 0; i < asked.size(); ++i) {
    const EchoTotals want = SumOfRows(*full.span, asked[i].first, asked[i].second);
    EXPECT_EQ(totals[i].sent, want.sent) << i;
    EXPECT_EQ(totals[i].failed, want.failed) << i;
    EXPECT_EQ(totals[i].maxUs, want.maxUs) << i;
    EXPECT_EQ(Gathered(totals[i].medians), want.medians) << i;
  }
  EXPECT_EQ(totals[0].sent, 10'200);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedMinutesTest,
    ::testing::Values(DamageCase{"Missing", "NULL"}, DamageCase{"Empty", "X''"},
                      DamageCase{"AnotherLayout", "X'02c0b80201'"},
                      DamageCase{"CutShort", "substr(median_pairs, 1, length(median_pairs) - 1)"},
                      DamageCase{"PastSixtyFourBits", "X'0180808080808080808080808001'"},
                      DamageCase{"AText", "'01c0b80201'"}, DamageCase{"ANumber", "1"},
                      // 2000 us of 61 answers: more than any minute here answered.
                      DamageCase{"MoreAnswersThanTheMinute", "X'01a01f3d'"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace halvex
