// The graph of a long view from a row a minute: on columns of whole minutes
// its buckets are those of the rows as stored, folded minutes, a sleep, the
// time between runs (columns with no row) and an outage included. And of a
// longer one from a row an hour, on columns of whole hours.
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

// Hours of two runs: an outage of five minutes, a sleep of twenty, the time
// between the runs, round trips that change from minute to minute.
HistorySpan Hours() {
  HistorySpan span;
  const auto run = [](std::int64_t id, std::int64_t fromS, std::int64_t toS) {
    HistoryRun r;
    r.id = id;
    r.host = QStringLiteral("router.test");
    r.startedMs = F::T(fromS);
    r.stoppedMs = F::T(toS);
    r.stopRecorded = true;
    return r;
  };
  span.runs = {run(1, 0, 3 * 3600), run(2, 4 * 3600 + 1234, 6 * 3600)};
  const std::int64_t sleepFrom = 3600 + 600, sleepTo = 3600 + 1800;
  const std::int64_t outageFrom = 2 * 3600, outageTo = 2 * 3600 + 300;
  for (const HistoryRun& r : span.runs)
    for (std::int64_t s = r.startedMs / 1000 - F::kStartS; s < r.stoppedMs / 1000 - F::kStartS;
         ++s) {
      if (s >= sleepFrom && s < sleepTo) continue;
      HistorySample x = F::Second(r.id, s, s >= outageFrom && s < outageTo);
      if (x.rttMedianUs) {
        const std::int64_t us = 1000 + (s % 97) * 13 + (s / 60 % 7) * 400;
        x.rttMedianUs = us;
        x.rttMinUs = us - 100;
        x.rttMaxUs = us + 300;
      }
      span.samples.append(x);
    }
  HistoryOutage outage;
  outage.runId = 1;
  outage.startedMs = F::T(outageFrom);
  outage.endedMs = F::T(outageTo);
  outage.endKind = QStringLiteral("recovered");
  outage.failed = int(outageTo - outageFrom);
  outage.status = 11010;
  outage.statusText = QStringLiteral("11010 [ ip req timed out ]");
  span.outages = {outage};
  span.gaps = {{1, QStringLiteral("sleep"), F::T(sleepFrom), F::T(sleepTo)}};
  return span;
}

// On columns of whole hours, a row an hour draws what the minutes draw: an
// hour's median is its minutes' medians weighted by their answers, as a
// column's median is from minutes. Its sums, its minimum and maximum are
// its seconds' on any column.
TEST(GraphMinutes, ColumnsOfWholeHoursAreTheSameFromARowAnHour) {
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("history.sqlite"));
  WriteHistoryFile(path, Hours());
  const auto read = [&](SampleRows rows) {
    HistoryReadOptions options;
    options.samples = rows;
    const HistoryReadResult r = ReadHistorySpan(path, QStringLiteral("router.test"),
                                                F::T(-4 * 3600), F::T(12 * 3600), options);
    EXPECT_TRUE(r.span) << r.error.toStdString();
    return r.span.value_or(HistorySpan{});
  };
  const HistorySpan seconds = read(SampleRows::Every);
  const HistorySpan minutes = read(SampleRows::Minutes);
  const HistorySpan hours = read(SampleRows::Hours);
  ASSERT_EQ(hours.samples.size(), 3 + 2);
  for (const HistorySample& h : hours.samples) EXPECT_EQ(h.spanS, 3600);

  struct Case {
    const char* name;
    std::int64_t fromS, toS;
    int width;
    // A column of one hour has that hour's median; a wider one the
    // weighted median of its hours', near its minutes' but not theirs.
    bool sameMedian;
  };
  const Case cases[] = {{"HourColumns", 0, 8 * 3600, 8, true},
                        {"TwoHourColumns", -2 * 3600, 10 * 3600, 6, false}};
  for (const Case& c : cases) {
    const GraphView view{F::T(c.fromS), F::T(c.toS), c.width};
    const GraphReduction fromSeconds = ReduceSpan(seconds, view, F::T(86400));
    const GraphReduction want = ReduceSpan(minutes, view, F::T(86400));
    const GraphReduction got = ReduceSpan(hours, view, F::T(86400));
    int empty = 0, lossy = 0;
    for (int col = 0; col < c.width; ++col) {
      const GraphBucket& w = want.buckets[col];
      const GraphBucket& g = got.buckets[col];
      const std::string what = std::string(c.name) + " column " + std::to_string(col);
      EXPECT_EQ(g.sent, w.sent) << what;
      EXPECT_EQ(g.sent, fromSeconds.buckets[col].sent) << what;
      EXPECT_EQ(g.failed, w.failed) << what;
      EXPECT_EQ(g.failed, fromSeconds.buckets[col].failed) << what;
      EXPECT_EQ(g.ownSent, w.ownSent) << what;
      EXPECT_EQ(g.minUs, w.minUs) << what;
      EXPECT_EQ(g.maxUs, w.maxUs) << what;
      if (c.sameMedian) EXPECT_EQ(g.medianUs, w.medianUs) << what;
      EXPECT_EQ(g.HasRoundTrip(), w.HasRoundTrip()) << what;
      EXPECT_EQ(g.unwatchedShare, w.unwatchedShare) << what;
      EXPECT_EQ(got.lineBreakAfter[col], want.lineBreakAfter[col]) << what;
      empty += w.sent == 0;
      lossy += w.failed > 0;
    }
    EXPECT_GT(empty, 0) << c.name;
    EXPECT_EQ(lossy, 1) << c.name;
    EXPECT_EQ(got.outages.size(), want.outages.size()) << c.name;
  }
}

}  // namespace
}  // namespace halvex::test
