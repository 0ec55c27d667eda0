// The history reduced to one bucket per column: counts, round trips, the
// times nobody watched, outages, clock steps and where the line must lift.
#include <gtest/gtest.h>

#include <set>

#include "GraphFixture.h"
#include "graph/GraphBuckets.h"

namespace halvex::test {
namespace {

using F = GraphFixture;

// One column per second over both runs and the time between them.
GraphReduction SecondsView() {
  return ReduceSpan(F::Span(), {F::T(0), F::T(F::kRun2End), int(F::kRun2End)}, F::T(5000));
}

TEST(GraphBuckets, OneSecondColumnsKeepEachSecondsFigures) {
  const GraphReduction r = SecondsView();
  ASSERT_EQ(r.buckets.size(), F::kRun2End);
  const GraphBucket& good = r.buckets[17];
  EXPECT_EQ(good.sent, 1);
  EXPECT_EQ(good.failed, 0);
  EXPECT_EQ(good.medianUs, F::MedianUs(17));
  EXPECT_EQ(good.minUs, F::MedianUs(17) - 200);
  EXPECT_EQ(good.maxUs, F::MedianUs(17) + 500);
  EXPECT_FALSE(good.IsUnwatched());
  const GraphBucket& failed = r.buckets[F::kOutageFrom + 3];
  EXPECT_EQ(failed.sent, 1);
  EXPECT_EQ(failed.failed, 1);
  EXPECT_FALSE(failed.HasRoundTrip());
  EXPECT_DOUBLE_EQ(failed.LossShare(), 1.0);
}

TEST(GraphBuckets, SleepAndTheTimeBetweenRunsAreUnwatchedNeverOutages) {
  const GraphReduction r = SecondsView();
  for (std::int64_t c = F::kSleepFrom; c < F::kSleepTo; ++c) {
    ASSERT_TRUE(r.buckets[c].IsUnwatched()) << c;
    EXPECT_EQ(r.buckets[c].unwatchedKind, Unwatched::Asleep) << c;
    EXPECT_EQ(r.buckets[c].failed, 0);
  }
  for (std::int64_t c = F::kRun1End; c < F::kRun2Start; ++c) {
    ASSERT_TRUE(r.buckets[c].IsUnwatched()) << c;
    EXPECT_EQ(r.buckets[c].unwatchedKind, Unwatched::NotRunning) << c;
  }
  ASSERT_EQ(r.unwatched.size(), 2);
  EXPECT_EQ(r.unwatched[0].kind, Unwatched::Asleep);
  EXPECT_EQ(r.unwatched[0].fromMs, F::T(F::kSleepFrom));
  EXPECT_EQ(r.unwatched[0].toMs, F::T(F::kSleepTo));
  EXPECT_EQ(r.unwatched[1].kind, Unwatched::NotRunning);
  EXPECT_EQ(r.unwatched[1].fromMs, F::T(F::kRun1End));
  EXPECT_EQ(r.unwatched[1].toMs, F::T(F::kRun2Start));
  ASSERT_EQ(r.outages.size(), 1);
  EXPECT_EQ(r.outages[0].fromMs, F::T(F::kOutageFrom));
  EXPECT_EQ(r.outages[0].toMs, F::T(F::kOutageTo));
  ASSERT_EQ(r.clockSteps.size(), 1);
  EXPECT_EQ(r.clockSteps[0], F::T(F::kClockStep));
}

TEST(GraphBuckets, TheLineLiftsBeforeEachOutageSleepAndStopOnly) {
  const GraphReduction r = SecondsView();
  std::set<int> breaks;
  for (int c = 0; c < r.lineBreakAfter.size(); ++c)
    if (r.lineBreakAfter[c]) breaks.insert(c);
  // The last answered second before each gap.
  const std::set<int> expected = {int(F::kOutageFrom - 1), int(F::kSleepFrom - 1),
                                  int(F::kRun1End - 1)};
  EXPECT_EQ(breaks, expected);
}

TEST(GraphBuckets, WideColumnsSumCountsAndTakeTheWeightedMedian) {
  // Ten columns of 60 seconds over the first run's first ten minutes.
  const GraphReduction r = ReduceSpan(F::Span(), {F::T(0), F::T(F::kRun1End), 10}, F::T(5000));
  ASSERT_EQ(r.buckets.size(), 10);
  EXPECT_EQ(r.buckets[0].sent, 60);
  EXPECT_EQ(r.buckets[0].failed, 0);
  // Seconds 120..179: thirty failed.
  EXPECT_EQ(r.buckets[2].sent, 60);
  EXPECT_EQ(r.buckets[2].failed, F::kOutageTo - F::kOutageFrom);
  // Medians 1000..1450 in steps of 50, six of each: the lower middle one.
  EXPECT_EQ(r.buckets[0].medianUs, 1200);
  EXPECT_EQ(r.buckets[0].minUs, 800);
  EXPECT_EQ(r.buckets[0].maxUs, 1950);
  EXPECT_EQ(r.buckets[5].sent, 0);  // asleep 300..399: nothing counted
  EXPECT_TRUE(r.buckets[5].IsUnwatched());
}

TEST(GraphBuckets, SecondsWiderThanAColumnFillEveryColumnTheyCover) {
  // A minute over 240 columns: each second spans four.
  const GraphReduction r = ReduceSpan(F::Span(), {F::T(0), F::T(60), 240}, F::T(5000));
  std::int64_t own = 0;
  for (int c = 0; c < 240; ++c) {
    EXPECT_EQ(r.buckets[c].sent, 1) << c;
    EXPECT_EQ(r.buckets[c].medianUs, F::MedianUs(c / 4)) << c;
    EXPECT_FALSE(r.lineBreakAfter[c]) << c;
    own += r.buckets[c].ownSent;
  }
  EXPECT_EQ(own, 60) << "each echo counted once in the totals";
}

TEST(GraphBuckets, WeightedMedian) {
  struct Case {
    QVector<std::pair<std::int64_t, std::int64_t>> values;
    std::int64_t median;
  };
  const Case cases[] = {
      {{}, -1},
      {{{5, 1}}, 5},
      {{{3, 1}, {1, 1}, {2, 1}}, 2},
      {{{1, 1}, {100, 10}, {2, 1}}, 100},  // heavy sample wins
      {{{1, 10}, {100, 1}, {50, 1}}, 1},
      {{{10, 2}, {20, 2}}, 10},  // the lower of an even split
  };
  for (Case c : cases) EXPECT_EQ(WeightedMedian(c.values), c.median);
}

TEST(GraphBuckets, OpenOutagesEndWhereWatchingEnded) {
  HistorySpan span = F::Span();
  span.outages[0].endedMs.reset();
  span.outages[0].endKind.clear();
  span.runs[0].stopRecorded = false;  // killed: its last record ends it
  const GraphView view{F::T(0), F::T(F::kRun2End), 600};
  GraphReduction killed = ReduceSpan(span, view, F::T(5000));
  ASSERT_EQ(killed.outages.size(), 1);
  EXPECT_TRUE(killed.outages[0].open);
  EXPECT_EQ(killed.outages[0].toMs, F::T(F::kRun1End));
  // The live run still watches: its open outage lasts until now.
  span.runs[0].stoppedMs = F::T(F::kOutageTo);
  span.runs.removeLast();
  GraphReduction live = ReduceSpan(span, view, F::T(700), /*liveRunId=*/1);
  EXPECT_EQ(live.outages[0].toMs, F::T(700));
  // ...and the future after now is left blank, not "not running".
  for (const GraphUnwatched& u : live.unwatched) EXPECT_LE(u.toMs, F::T(700));
}

TEST(GraphBuckets, TailReductionMatchesAFullOne) {
  HistorySpan span = F::Span();
  const GraphView view{F::T(0), F::T(F::kRun2End), 400};
  GraphReduction tail = ReduceSpan(span, view, F::T(5000));
  // New failed seconds at the end of run 2.
  for (std::int64_t s = F::kRun2End - 20; s < F::kRun2End; ++s)
    span.samples[span.samples.size() - F::kRun2End + s] = F::Second(2, s, true);
  ReduceTail(tail, span, F::T(5000), -1, view.ColumnOf(F::T(F::kRun2End - 20)));
  const GraphReduction full = ReduceSpan(span, view, F::T(5000));
  ASSERT_EQ(tail.buckets.size(), full.buckets.size());
  for (int c = 0; c < full.buckets.size(); ++c) {
    EXPECT_EQ(tail.buckets[c].sent, full.buckets[c].sent) << c;
    EXPECT_EQ(tail.buckets[c].failed, full.buckets[c].failed) << c;
    EXPECT_EQ(tail.buckets[c].medianUs, full.buckets[c].medianUs) << c;
    EXPECT_EQ(tail.lineBreakAfter[c], full.lineBreakAfter[c]) << c;
  }
  EXPECT_GT(full.buckets.back().failed, 0);
}

}  // namespace
}  // namespace halvex::test
