// The graph of a long view from a row a minute: on columns of whole minutes
// its buckets are those of the rows as stored, folded minutes, a sleep, the
// time between runs (columns with no row) and an outage included.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "GraphFixture.h"
#include "graph/GraphBuckets.h"
#include "store/HistoryDatabase.h"
#include "store/HistoryReader.h"
#include "store/HistorySchema.h"
#include "store/MinuteRollup.h"
#include "store/SqliteStatement.h"

namespace halvex::test {
namespace {

using F = GraphFixture;

// The fixture's history in a file, its first two minutes folded.
void WriteFixture(const QString& path) {
  HistoryDatabase db;
  ASSERT_TRUE(db.Open(path, 1000, QDateTime::fromMSecsSinceEpoch(F::T(0))).opened);
  sqlite3* h = db.Handle();
  const HistorySpan span = F::Span();
  ASSERT_EQ(ExecuteSql(h, "BEGIN"), SQLITE_OK);
  for (const HistoryRun& run : span.runs) {
    SqliteStatement s(h, R"sql(
      INSERT INTO runs (id, host, address, names_resolved, timeout_ms, interval_ms, payload_bytes,
                        payload_kind, payload_byte, log_path, started_ms, stopped_ms, last_seen_ms)
      VALUES (?, ?, 'a', 0, 1, 1, 1, 'sequence', 0, '', ?, ?, ?))sql");
    s.Bind(1, run.id);
    s.Bind(2, run.host);
    s.Bind(3, run.startedMs);
    s.Bind(4, run.stoppedMs);
    s.Bind(5, run.stoppedMs);
    ASSERT_EQ(s.Run(), SQLITE_DONE);
  }
  SqliteStatement add(h, kUpsertSampleSql);
  for (const HistorySample& x : span.samples) {
    add.Bind(1, x.runId);
    add.Bind(2, x.startS);
    add.Bind(3, std::int64_t(x.spanS));
    add.Bind(4, std::int64_t(x.sent));
    add.Bind(5, std::int64_t(x.failed));
    add.Bind(6, x.rttMinUs);
    add.Bind(7, x.rttMedianUs);
    add.Bind(8, x.rttMaxUs);
    ASSERT_EQ(add.Run(), SQLITE_DONE);
  }
  for (const HistoryOutage& o : span.outages) {
    SqliteStatement s(h, R"sql(
      INSERT INTO outages (run_id, started_ms, ended_ms, end_kind, failed, status, status_text)
      VALUES (?, ?, ?, 'recovered', ?, 11010, 'Request Timed Out'))sql");
    s.Bind(1, o.runId);
    s.Bind(2, o.startedMs);
    s.Bind(3, o.endedMs);
    s.Bind(4, std::int64_t(o.failed));
    ASSERT_EQ(s.Run(), SQLITE_DONE);
  }
  for (const HistoryGap& g : span.gaps) {
    SqliteStatement s(h, "INSERT INTO gaps (run_id, kind, began_ms, ended_ms) VALUES (?, ?, ?, ?)");
    s.Bind(1, g.runId);
    s.Bind(2, g.kind);
    s.Bind(3, g.beganMs);
    s.Bind(4, g.endedMs);
    ASSERT_EQ(s.Run(), SQLITE_DONE);
  }
  ASSERT_EQ(RollUpAllMinutes(h), SQLITE_OK);
  // Folded as the store folds: the minute's row takes its seconds' place.
  const QByteArray fold = "DELETE FROM samples WHERE start_s < " +
                          QByteArray::number(F::kStartS + 120) +
                          "; INSERT INTO samples SELECT run_id, start_s, 60, sent, failed, "
                          "rtt_min_us, rtt_median_us, rtt_max_us FROM minutes WHERE start_s < " +
                          QByteArray::number(F::kStartS + 120) + ";";
  ASSERT_EQ(ExecuteSql(h, fold.constData()), SQLITE_OK);
  ASSERT_EQ(ExecuteSql(h, "COMMIT"), SQLITE_OK);
}

HistorySpan Read(const QString& path, SampleRows rows) {
  HistoryReadOptions options;
  options.samples = rows;
  const HistoryReadResult read =
      ReadHistorySpan(path, QStringLiteral("router.test"), F::T(-600), F::T(1800), options);
  EXPECT_TRUE(read.span) << read.error.toStdString();
  return read.span.value_or(HistorySpan{});
}

TEST(GraphMinutes, ColumnsOfWholeMinutesAreTheSameFromARowAMinute) {
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("history.sqlite"));
  WriteFixture(path);
  const HistorySpan seconds = Read(path, SampleRows::Every);
  const HistorySpan minutes = Read(path, SampleRows::Minutes);
  ASSERT_EQ(seconds.samples.size(), 2 + (F::kRun1End - 120 - 100) + 300);
  ASSERT_EQ(minutes.samples.size(), 10 - 1 + 5);  // run 1 less the minute asleep, run 2

  struct Case {
    const char* name;
    std::int64_t fromS, toS;
    int width;
  };
  const Case cases[] = {{"MinuteColumns", 0, 1200, 20},
                        {"TwoMinuteColumns", -120, 1320, 12},
                        {"TenMinuteColumns", -600, 1800, 4}};
  for (const Case& c : cases) {
    const GraphView view{F::T(c.fromS), F::T(c.toS), c.width};
    const GraphReduction want = ReduceSpan(seconds, view, F::T(5000));
    const GraphReduction got = ReduceSpan(minutes, view, F::T(5000));
    int empty = 0;
    for (int col = 0; col < c.width; ++col) {
      const GraphBucket& w = want.buckets[col];
      const GraphBucket& g = got.buckets[col];
      const std::string what = std::string(c.name) + " column " + std::to_string(col);
      EXPECT_EQ(g.sent, w.sent) << what;
      EXPECT_EQ(g.failed, w.failed) << what;
      EXPECT_EQ(g.ownSent, w.ownSent) << what;
      EXPECT_EQ(g.minUs, w.minUs) << what;
      EXPECT_EQ(g.maxUs, w.maxUs) << what;
      EXPECT_EQ(g.medianUs, w.medianUs) << what;
      EXPECT_EQ(g.unwatchedShare, w.unwatchedShare) << what;
      EXPECT_EQ(got.lineBreakAfter[col], want.lineBreakAfter[col]) << what;
      empty += w.sent == 0;
    }
    // The time between the runs and around them has columns with no row.
    EXPECT_GT(empty, 0) << c.name;
    EXPECT_EQ(got.outages.size(), want.outages.size()) << c.name;
  }
}

}  // namespace
}  // namespace halvex::test
