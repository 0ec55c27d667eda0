// The graph of a long view from a row a minute: on columns of whole minutes
// its buckets are those of the rows as stored, folded minutes, a sleep, the
// time between runs (columns with no row) and an outage included.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "GraphFixture.h"
#include "GraphHistoryFile.h"
#include "graph/GraphBuckets.h"
#include "store/HistoryReader.h"

namespace halvex::test {
namespace {

using F = GraphFixture;

// The fixture's history in a file, its first two minutes folded as the
// store folds: the minute's row takes its seconds' place.
void WriteFixture(const QString& path) {
  const QByteArray fold = "DELETE FROM samples WHERE start_s < " +
                          QByteArray::number(F::kStartS + 120) +
                          "; INSERT INTO samples SELECT run_id, start_s, 60, sent, failed, "
                          "rtt_min_us, rtt_median_us, rtt_max_us FROM minutes WHERE start_s < " +
                          QByteArray::number(F::kStartS + 120) + ";";
  WriteHistoryFile(path, F::Span(), fold.constData());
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
