// The host's usual round trip, as a degraded detector is seeded with it: the
// median of the answered echoes of the 24 hours before a moment, weighted by
// the answers of each second, once they stand for 10 minutes of watching.
#include <gtest/gtest.h>

#include <functional>

#include "StoreFixture.h"
#include "log/QtPrinters.h"
#include "store/HistoryDatabase.h"
#include "store/HistoryReader.h"
#include "store/MinuteRollup.h"
#include "store/SampleFolding.h"
#include "store/SqliteStatement.h"

namespace halvex {
namespace {

using test::kBaseMs;

// A whole minute two days after the fixed base.
constexpr std::int64_t kT = kBaseMs + 2 * 86'400'000;
constexpr std::int64_t kTS = kT / 1000;

// A file of the current version filled row by row.
class Filler {
 public:
  explicit Filler(sqlite3* db) : db_(db) {}

  void Run(std::int64_t id, const char* host, std::int64_t intervalMs, std::int64_t fromS,
           std::int64_t toS) {
    const QByteArray sql =
        "INSERT INTO runs (id, host, address, names_resolved, timeout_ms, interval_ms, "
        "payload_bytes, payload_kind, payload_byte, log_path, started_ms, last_seen_ms) VALUES (" +
        QByteArray::number(id) + ", '" + host + "', '" + host + "', 0, 1000, " +
        QByteArray::number(intervalMs) + ", 32, 'sequence', 0, '', " +
        QByteArray::number(fromS * 1000) + ", " + QByteArray::number(toS * 1000) + ")";
    Exec(sql);
  }

  // `count` seconds from `firstS`, each with `sent` echoes of which `failed`
  // failed, and the median of the answered ones.
  void Seconds(std::int64_t run, std::int64_t firstS, std::int64_t count, std::int64_t sent,
               std::int64_t failed, std::int64_t medianUs) {
    const QByteArray median = sent > failed ? QByteArray::number(medianUs) : "NULL";
    const QByteArray sql =
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        QByteArray::number(count - 1) + ") INSERT INTO samples SELECT " +
        QByteArray::number(run) + ", " + QByteArray::number(firstS) + " + i, 1, " +
        QByteArray::number(sent) + ", " + QByteArray::number(failed) + ", " + median + ", " +
        median + ", " + median + " FROM n";
    Exec(sql);
  }

  void Exec(const QByteArray& sql) {
    EXPECT_EQ(ExecuteSql(db_, sql.constData()), SQLITE_OK) << sqlite3_errmsg(db_) << "\n"
                                                           << sql.constData();
  }

 private:
  sqlite3* db_;
};

struct UsualCase {
  const char* name;
  std::function<void(Filler&, sqlite3*)> fill;
  std::int64_t beforeMs;
  std::optional<std::int64_t> medianUs;
  std::int64_t answeredMs;
  // The minutes worked out from the rows filled, as the writer keeps them
  // (the folding cases do it themselves, before they fold).
  bool rollUp = true;
};

void PrintTo(const UsualCase& c, std::ostream* out) { *out << c.name; }

// Ten minutes of run 1 ("h"), one second each, the last ending at kT.
void TenMinutesAt10Ms(Filler& f, sqlite3*) {
  f.Run(1, "h", 1000, kTS - 600, kTS);
  f.Seconds(1, kTS - 600, 600, 1, 0, 10'000);
}

// Minutes of run 1 before kT, folded: four whose seconds all took 10 ms, and
// six whose seconds took 20 ms (29 of them) or 50 ms (31). Over the pairs
// the median is 20 ms; over the minutes' own medians (10 ms four times, 50
// ms six times) it would be 50 ms.
void FoldedMinutes(Filler& f, sqlite3* db) {
  const std::int64_t first = kTS - 3600;
  f.Run(1, "h", 1000, first, kTS);
  for (int m = 0; m < 10; ++m) {
    const std::int64_t minute = first + m * 60;
    if (m < 4) {
      f.Seconds(1, minute, 60, 1, 0, 10'000);
    } else {
      f.Seconds(1, minute, 29, 1, 0, 20'000);
      f.Seconds(1, minute + 29, 31, 1, 0, 50'000);
    }
  }
  EXPECT_EQ(RollUpAllMinutes(db), SQLITE_OK);
  const FoldStep folded = FoldAll(db, kTS);
  EXPECT_TRUE(folded.ok) << folded.error.toStdString();
  EXPECT_EQ(test::One(QString::fromUtf8(sqlite3_db_filename(db, "main")),
                      "SELECT COUNT(*) || '/' || SUM(span_s) FROM samples"),
            QStringLiteral("10/600"));
}

const UsualCase kCases[] = {
    {"UnderTenMinutesThereIsNone",
     [](Filler& f, sqlite3*) {
       f.Run(1, "h", 1000, kTS - 599, kTS);
       f.Seconds(1, kTS - 599, 599, 1, 0, 10'000);
     },
     kT, std::nullopt, 599'000},
    {"TenMinutesGiveTheMedian", TenMinutesAt10Ms, kT, 10'000, 600'000},
    {"FailedSecondsAreNoAnsweredWatching",
     [](Filler& f, sqlite3*) {
       f.Run(1, "h", 1000, kTS - 600, kTS);
       f.Seconds(1, kTS - 600, 300, 1, 0, 10'000);
       f.Seconds(1, kTS - 300, 300, 2, 2, 0);
     },
     kT, std::nullopt, 300'000},
    // 400 seconds of one answer at 10 ms, 200 of five answers at 30 ms: the
    // answers (400 against 1,000) make it 30 ms, though most seconds say 10.
    {"EachSecondWeighsItsAnswers",
     [](Filler& f, sqlite3*) {
       f.Run(1, "h", 0, kTS - 600, kTS);
       f.Seconds(1, kTS - 600, 400, 1, 0, 10'000);
       f.Seconds(1, kTS - 200, 200, 6, 1, 30'000);
     },
     kT, 30'000, 600'000},
    {"AnEvenSplitTakesTheLower",
     [](Filler& f, sqlite3*) {
       f.Run(1, "h", 0, kTS - 600, kTS);
       f.Seconds(1, kTS - 600, 300, 2, 0, 30'000);
       f.Seconds(1, kTS - 300, 300, 2, 0, 10'000);
     },
     kT, 10'000, 600'000},
    // Half a second past kT: the 24 hours begin half a second past kT less a
    // day. The first and last whole seconds inside count (598 + 2 = 10
    // minutes); the seconds cut by either edge, and one a day older, do not,
    // though their 10,000 answers at 50 ms would outweigh all the rest.
    {"OnlySecondsWhollyInTheLast24HoursCount",
     [](Filler& f, sqlite3*) {
       f.Run(1, "h", 1000, kTS - 2 * 86'400, kTS + 1);
       f.Seconds(1, kTS - 86'400 + 1, 1, 1, 0, 10'000);  // the first whole second
       f.Seconds(1, kTS - 1000, 598, 1, 0, 10'000);
       f.Seconds(1, kTS - 1, 1, 1, 0, 10'000);            // the last whole second
       f.Seconds(1, kTS - 86'400, 1, 10'000, 0, 50'000);  // begins before the 24 hours
       f.Seconds(1, kTS, 1, 10'000, 0, 50'000);           // holds the moment itself
       f.Seconds(1, kTS - 2 * 86'400, 1, 10'000, 0, 50'000);
     },
     kT + 500, 10'000, 600'000},
    {"TheSameSecondsAMillisecondLaterFallShort",
     [](Filler& f, sqlite3*) {
       f.Run(1, "h", 1000, kTS - 2 * 86'400, kTS + 1);
       f.Seconds(1, kTS - 86'400 + 1, 1, 1, 0, 10'000);
       f.Seconds(1, kTS - 1000, 598, 1, 0, 10'000);
       f.Seconds(1, kTS - 1, 1, 1, 0, 10'000);
     },
     kT + 1001, std::nullopt, 599'000},
    // Two runs of the host add up; another host's and later seconds are not its.
    {"OnlyTheHostsRunsBeforeTheMoment",
     [](Filler& f, sqlite3*) {
       f.Run(1, "h", 1000, kTS - 3000, kTS - 2700);
       f.Seconds(1, kTS - 3000, 300, 1, 0, 10'000);
       f.Run(2, "other", 1000, kTS - 2000, kTS);
       f.Seconds(2, kTS - 2000, 1000, 50, 0, 90'000);
       f.Run(3, "h", 1000, kTS - 300, kTS + 600);
       f.Seconds(3, kTS - 300, 300, 1, 0, 20'000);
       f.Seconds(3, kTS, 600, 50, 0, 90'000);
     },
     kT, 10'000, 600'000},
    // Echoes 5 s apart: each second with an answer stands for 5 s.
    {"ASlowRunsSecondsStandForItsInterval",
     [](Filler& f, sqlite3*) {
       f.Run(1, "h", 5000, kTS - 600, kTS);
       f.Seconds(1, kTS - 600, 119, 1, 0, 10'000);
     },
     kT, std::nullopt, 595'000},
    {"ASlowRunsTenMinutes",
     [](Filler& f, sqlite3*) {
       f.Run(1, "h", 5000, kTS - 600, kTS);
       f.Seconds(1, kTS - 600, 120, 1, 0, 10'000);
     },
     kT, 10'000, 600'000},
    // A minute whose pairs are missing is read from its seconds.
    {"UnfoldedMinutesWithoutPairsAreReadFromTheirSeconds",
     [](Filler& f, sqlite3* db) {
       f.Run(1, "h", 0, kTS - 600, kTS);
       f.Seconds(1, kTS - 600, 400, 1, 0, 10'000);
       f.Seconds(1, kTS - 200, 200, 6, 1, 30'000);
       EXPECT_EQ(RollUpAllMinutes(db), SQLITE_OK);
       f.Exec("UPDATE minutes SET median_pairs = NULL WHERE start_s % 120 = 0");
     },
     kT, 30'000, 600'000, false},
    {"FoldedMinutesCountTheirSecondsPairs", FoldedMinutes, kT, 20'000, 600'000, false},
    // Minutes folded before folding kept the pairs: each stands as one pair
    // of its own median, its seconds at most its answers.
    {"FoldedMinutesWithoutPairsCountAsOne",
     [](Filler& f, sqlite3* db) {
       FoldedMinutes(f, db);
       f.Exec("UPDATE minutes SET median_pairs = NULL");
     },
     kT, 50'000, 600'000, false},
    // A folded minute reaching past the moment is left out whole: half a
    // minute into the last of them, nine minutes are left.
    {"AFoldedMinuteCutByTheMomentIsLeftOut", FoldedMinutes, kT - 3'030'000, std::nullopt,
     540'000, false},
};

class UsualRoundTripTest : public ::testing::TestWithParam<UsualCase> {};

TEST_P(UsualRoundTripTest, TheMedianOfTheLast24HoursOfAnsweredEchoes) {
  const UsualCase& c = GetParam();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  {
    HistoryDatabase db;
    const HistoryOpenResult opened = db.Open(path, 1000, test::At(kT));
    ASSERT_TRUE(opened.opened) << opened.problem.toStdString();
    Filler filler(db.Handle());
    c.fill(filler, db.Handle());
    if (c.rollUp) ASSERT_EQ(RollUpAllMinutes(db.Handle()), SQLITE_OK);
  }
  const UsualRoundTrip usual = ReadUsualRoundTrip(path, QStringLiteral("h"), c.beforeMs);
  EXPECT_TRUE(usual.error.isEmpty()) << usual.error.toStdString();
  EXPECT_EQ(usual.answeredMs, c.answeredMs);
  EXPECT_EQ(usual.medianUs, c.medianUs);
  EXPECT_EQ(UsualMedianUs(path, QStringLiteral("h"), c.beforeMs), c.medianUs);
}

INSTANTIATE_TEST_SUITE_P(Cases, UsualRoundTripTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

TEST(UsualRoundTripTest, NoFileGivesNoneAndSaysWhy) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  const UsualRoundTrip usual = ReadUsualRoundTrip(path, QStringLiteral("h"), kT);
  EXPECT_FALSE(usual.medianUs.has_value());
  EXPECT_TRUE(usual.error.startsWith(QStringLiteral("No history recorded yet")))
      << usual.error.toStdString();
  EXPECT_FALSE(QFileInfo::exists(path));
}

}  // namespace
}  // namespace halvex
