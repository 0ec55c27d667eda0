// The report's per-day figures from real history databases: watched and
// unwatched time, downtime and availability across midnight and across the
// night summer time began, counts and round trips; every outage once.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "BerlinHistory.h"
#include "report/Report.h"
#include "report/ReportFigures.h"
#include "store/HistoryReader.h"

namespace halvex {
namespace {

using test::Local;

class ReportFigures : public ::testing::Test {
 protected:
  void SetUp() override {
    test::UseBerlinTime();
    ASSERT_TRUE(folder_.isValid());
    path_ = folder_.filePath(QStringLiteral("history.sqlite"));
    ASSERT_TRUE(test::MakeBerlinHistory(path_));
  }
  HostReport Build(QDate since, QDate until) {
    ReportRequest request;
    request.databasePath = path_;
    request.since = since;
    request.until = until;
    request.nowMs = test::BerlinNow();
    const ReportBuild build = BuildReport(request);
    EXPECT_TRUE(build.report) << build.error.toStdString();
    if (!build.report || build.report->hosts.size() != 1) return {};
    return build.report->hosts.first();
  }
  QTemporaryDir folder_;
  QString path_;
};

TEST_F(ReportFigures, EachDayAddsUpAcrossMidnightSleepAndTheSpringChange) {
  const HostReport host = Build(QDate(2026, 3, 28), QDate(2026, 3, 30));
  ASSERT_EQ(host.days.size(), 3);
  struct Case {
    QDate date;
    std::int64_t lengthS, watchedS, notRunningS, asleepS, downtimeS;
    int outages;
    std::int64_t longestS, sent, failed;
  };
  // Worked out by hand from the fixture's story (BerlinHistory.h).
  const Case cases[] = {
      {QDate(2026, 3, 28), 24 * 3600, 4 * 3600, 20 * 3600, 0, 30, 1, 60, 14400, 30},
      {QDate(2026, 3, 29), 23 * 3600, 5 * 3600, 16 * 3600, 2 * 3600, 30, 0, 0, 18000, 30},
      {QDate(2026, 3, 30), 24 * 3600, 2 * 3600, 22 * 3600, 0, 620, 3, 600, 7200, 620},
  };
  for (qsizetype i = 0; i < 3; ++i) {
    const Case& c = cases[i];
    const ReportDay& day = host.days[i];
    const std::string what = c.date.toString(Qt::ISODate).toStdString();
    EXPECT_EQ(day.window.date, c.date) << what;
    EXPECT_EQ(day.LengthMs(), c.lengthS * 1000) << what;
    EXPECT_EQ(day.watchedMs, c.watchedS * 1000) << what;
    EXPECT_EQ(day.notRunningMs, c.notRunningS * 1000) << what;
    EXPECT_EQ(day.asleepMs, c.asleepS * 1000) << what;
    EXPECT_EQ(day.watchedMs + day.notRunningMs + day.asleepMs, day.LengthMs()) << what;
    EXPECT_EQ(day.downtimeMs, c.downtimeS * 1000) << what;
    EXPECT_EQ(day.outages, c.outages) << what;
    EXPECT_EQ(day.longestMs, c.longestS * 1000) << what;
    EXPECT_EQ(day.sent, c.sent) << what;
    EXPECT_EQ(day.failed, c.failed) << what;
    ASSERT_TRUE(day.Availability()) << what;
    EXPECT_DOUBLE_EQ(*day.Availability(), 1.0 - double(c.downtimeS) / double(c.watchedS)) << what;
    EXPECT_DOUBLE_EQ(*day.LossPercent(), 100.0 * double(c.failed) / double(c.sent)) << what;
  }
  // Monday: 3000 answered seconds at about 20 ms, 3580 at 30 ms: the
  // answered-weighted median and 95th percentile are 30 ms.
  EXPECT_EQ(host.days[2].roundTrips.medianUs, 30000);
  EXPECT_EQ(host.days[2].roundTrips.p95Us, 30000);
  EXPECT_EQ(host.days[2].roundTrips.maxUs, 30000);
  // Saturday: 20.000 to 20.006 ms, every residue of the second modulo 7.
  EXPECT_EQ(host.days[0].roundTrips.maxUs, 20006);
  EXPECT_GE(*host.days[0].roundTrips.medianUs, 20000);
  EXPECT_LE(*host.days[0].roundTrips.medianUs, *host.days[0].roundTrips.p95Us);
  EXPECT_EQ(host.total.downtimeMs, (30 + 30 + 620) * 1000);
  EXPECT_EQ(host.total.sent, 14400 + 18000 + 7200);
}

TEST_F(ReportFigures, AnOutageAcrossMidnightIsSplitAndListedOnce) {
  // As recorded, to the millisecond (the forms show the whole second).
  const std::int64_t began = Local("2026-03-28 23:59:30") + 250;
  for (const auto& [since, until, days] : {std::tuple{QDate(2026, 3, 28), QDate(2026, 3, 29), 2},
                                           std::tuple{QDate(2026, 3, 29), QDate(2026, 3, 29), 1}}) {
    const HostReport host = Build(since, until);
    qsizetype listed = 0;
    for (const ReportOutage& outage : host.outages)
      if (outage.startMs == began) {
        ++listed;
        EXPECT_EQ(outage.endMs, Local("2026-03-29 00:00:30") + 250);
        EXPECT_EQ(outage.outage.failed, 60);
        EXPECT_FALSE(outage.ongoing);
        // Counted on the day it began, or on the first day when that is outside.
        EXPECT_EQ(outage.countedOn, since);
      }
    EXPECT_EQ(listed, 1);
    ASSERT_EQ(host.days.size(), days);
    EXPECT_EQ(host.days.last().downtimeMs, 30000);
    if (days == 2) EXPECT_EQ(host.days.first().downtimeMs, 30000);
    EXPECT_EQ(host.days.first().outages, 1);
  }
}

TEST_F(ReportFigures, OutagesCutOffByAStopOrAKillSaySo) {
  const HostReport host = Build(QDate(2026, 3, 30), QDate(2026, 3, 30));
  ASSERT_EQ(host.outages.size(), 3);
  struct Case {
    const char* start;
    const char* end;
    bool ongoing;
    QString address;
  };
  const Case cases[] = {
      {"2026-03-30 00:50:00", "2026-03-30 01:00:00", true, QStringLiteral("192.0.2.1")},
      {"2026-03-30 08:10:00", "2026-03-30 08:10:10", false, QStringLiteral("192.0.2.7")},
      {"2026-03-30 08:59:50", "2026-03-30 09:00:00", true, QStringLiteral("192.0.2.7")},
  };
  for (qsizetype i = 0; i < 3; ++i) {
    EXPECT_EQ(host.outages[i].startMs, Local(cases[i].start)) << i;
    EXPECT_EQ(host.outages[i].endMs, Local(cases[i].end)) << i;
    EXPECT_EQ(host.outages[i].ongoing, cases[i].ongoing) << i;
    EXPECT_EQ(host.outages[i].address, cases[i].address) << i;
  }
}

TEST_F(ReportFigures, EachRunKeepsItsOwnTotals) {
  const HostReport host = Build(QDate(2026, 3, 28), QDate(2026, 3, 30));
  ASSERT_EQ(host.span.runs.size(), 3);
  std::int64_t sent = 0, failed = 0;
  for (const HistoryRun& run : host.span.runs) {
    sent += run.total;
    failed += run.failed;
    EXPECT_EQ(run.total, run.answered + run.failed);
  }
  // The runs lie wholly inside the days, so the days' rows add up to them.
  EXPECT_EQ(sent, host.total.sent);
  EXPECT_EQ(failed, host.total.failed);
  EXPECT_FALSE(host.span.runs[1].stopRecorded);
  EXPECT_EQ(host.span.runs[1].stoppedMs, Local("2026-03-30 01:00:00"));
}

// The report's days take their echoes from the reader's sums per day; they
// are the figures the same days give from every row read, the night the
// clocks went forward and a span cut mid-day included.
TEST_F(ReportFigures, DaysFromTheReadersSumsEqualDaysFromEveryRow) {
  struct Case {
    const char* name;
    QDate since, until;
    std::optional<std::int64_t> fromMs, toMs;
  };
  const Case cases[] = {
      {"three days and the spring change", QDate(2026, 3, 28), QDate(2026, 3, 30), {}, {}},
      {"a span cut mid-day", QDate(2026, 3, 29), QDate(2026, 3, 30),
       Local("2026-03-29 05:30:00") + 500, Local("2026-03-30 08:30:00")},
      {"a day with nothing", QDate(2026, 3, 31), QDate(2026, 3, 31), {}, {}},
  };
  for (const Case& c : cases) {
    ReportRequest request;
    request.databasePath = path_;
    request.since = c.since;
    request.until = c.until;
    request.fromMs = c.fromMs;
    request.toMs = c.toMs;
    request.nowMs = test::BerlinNow();
    const ReportBuild build = BuildReport(request);
    if (!build.report) {
      // Only the day with nothing has no history to report.
      EXPECT_EQ(std::string(c.name), "a day with nothing") << build.error.toStdString();
      continue;
    }
    ASSERT_EQ(build.report->hosts.size(), 1) << c.name;
    const HostReport& summed = build.report->hosts.first();
    const HistoryReadResult read = ReadHistorySpan(
        path_, summed.host, build.report->days.first().startMs, build.report->days.last().endMs);
    ASSERT_TRUE(read.span) << read.error.toStdString();
    ASSERT_FALSE(read.span->samples.isEmpty()) << c.name;
    const HostReport rows = ComputeHostReport(summed.host, *read.span, build.report->days);
    ASSERT_EQ(summed.days.size(), rows.days.size()) << c.name;
    QList<ReportDay> days = summed.days, want = rows.days;
    days.append(summed.total);
    want.append(rows.total);
    for (qsizetype i = 0; i < days.size(); ++i) {
      const std::string what = std::string(c.name) + ", day " + std::to_string(i);
      EXPECT_EQ(days[i].sent, want[i].sent) << what;
      EXPECT_EQ(days[i].failed, want[i].failed) << what;
      EXPECT_EQ(days[i].roundTrips.medianUs, want[i].roundTrips.medianUs) << what;
      EXPECT_EQ(days[i].roundTrips.p95Us, want[i].roundTrips.p95Us) << what;
      EXPECT_EQ(days[i].roundTrips.maxUs, want[i].roundTrips.maxUs) << what;
    }
    EXPECT_GT(summed.total.sent, 0) << c.name;
  }
}

// Unwatched time never counts: an outage whose record runs on into a sleep
// and past the run's end is charged only with its watched part.
TEST(ReportAvailability, NeverChargedWithUnwatchedTime) {
  test::UseBerlinTime();
  const QList<ReportDayWindow> days =
      LocalDayWindows(QDate(2026, 5, 4), QDate(2026, 5, 5), INT64_MIN, INT64_MAX, INT64_MAX);
  ASSERT_EQ(days.size(), 2);
  HistorySpan span;
  HistoryRun run;
  run.id = 1;
  run.startedMs = Local("2026-05-04 10:00:00");
  run.stoppedMs = Local("2026-05-04 12:00:00");
  span.runs = {run};
  span.gaps = {
      {1, QStringLiteral("sleep"), Local("2026-05-04 10:30:00"), Local("2026-05-04 11:30:00")},
      {1, QStringLiteral("clock_step"), Local("2026-05-04 11:40:00"),
       Local("2026-05-04 11:41:00")}};
  HistoryOutage outage;
  outage.runId = 1;
  outage.startedMs = Local("2026-05-04 10:20:00");
  outage.endedMs = Local("2026-05-04 13:00:00");
  outage.endKind = QStringLiteral("recovered");
  span.outages = {outage};
  const HostReport host = ComputeHostReport(QStringLiteral("h"), span, days);
  const ReportDay& day = host.days[0];
  EXPECT_EQ(day.watchedMs, 3600 * 1000);
  EXPECT_EQ(day.asleepMs, 3600 * 1000);
  // 10:20 - 10:30 and 11:30 - 12:00 were watched: 40 minutes.
  EXPECT_EQ(day.downtimeMs, 40 * 60 * 1000);
  EXPECT_DOUBLE_EQ(*day.Availability(), 1.0 - 40.0 / 60.0);
  // A day with nothing watched has no availability at all, not 0 or 100 %.
  EXPECT_EQ(host.days[1].watchedMs, 0);
  EXPECT_FALSE(host.days[1].Availability());
  EXPECT_EQ(host.days[1].notRunningMs, 24 * 3600 * 1000);
}

TEST(ReportRoundTrips, WeightedByAnsweredEchoes) {
  struct Case {
    QList<std::pair<std::int64_t, std::int64_t>> values;  // sorted
    double fraction;
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {
      {{{10, 1}, {20, 1}, {30, 2}}, 0.5, 20},
      {{{10, 1}, {20, 1}, {30, 2}}, 0.95, 30},
      {{{10, 9}, {100, 1}}, 0.5, 10},
      {{{10, 9}, {100, 1}}, 0.95, 100},
      {{{10, 19}, {100, 1}}, 0.95, 10},
      {{{5, 0}, {7, 3}}, 0.5, 7},
      {{}, 0.5, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WeightedPercentile(c.values, c.fraction), c.expected)
        << c.values.size() << " values, " << c.fraction;
    // The selection finds the same in any order.
    QList<std::pair<std::int64_t, std::int64_t>> reversed(c.values.rbegin(), c.values.rend());
    EXPECT_EQ(SelectWeightedPercentile(reversed, c.fraction), c.expected)
        << c.values.size() << " values, " << c.fraction;
  }
}

// The selection the report's days use gives what the sorted list gives, on
// lists of many equal medians, weights of 0 and one heavy bucket.
TEST(ReportRoundTrips, SelectionEqualsTheSortedWalk) {
  std::uint32_t noise = 7;
  const auto next = [&noise](std::uint32_t below) {
    noise = noise * 1103515245u + 12345u;
    return std::int64_t((noise >> 8) % below);
  };
  for (int list = 0; list < 300; ++list) {
    QList<std::pair<std::int64_t, std::int64_t>> values;
    const std::int64_t size = next(200), spread = 1 + next(50);
    for (std::int64_t i = 0; i < size; ++i)
      values.append({10'000 + next(std::uint32_t(spread)), next(4) == 0 ? 0 : 1 + next(3)});
    if (list % 7 == 0 && !values.isEmpty()) values.front().second = 1000;
    QList<std::pair<std::int64_t, std::int64_t>> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    for (const double fraction : {0.0, 0.5, 0.95, 1.0}) {
      QList<std::pair<std::int64_t, std::int64_t>> any = values;
      ASSERT_EQ(SelectWeightedPercentile(any, fraction), WeightedPercentile(sorted, fraction))
          << "list " << list << ", fraction " << fraction;
    }
  }
}

TEST(ReportDays, LocalDaysHaveTheirRealLength) {
  test::UseBerlinTime();
  const QList<ReportDayWindow> days =
      LocalDayWindows(QDate(2026, 3, 28), QDate(2026, 10, 25), INT64_MIN, INT64_MAX, INT64_MAX);
  ASSERT_EQ(days.size(), 212);
  EXPECT_EQ(days[1].endMs - days[1].startMs, 23 * 3600 * 1000);          // 2026-03-29
  EXPECT_EQ(days.last().endMs - days.last().startMs, 25 * 3600 * 1000);  // 2026-10-25
  // Cut to a span and to now.
  const QList<ReportDayWindow> cut =
      LocalDayWindows(QDate(2026, 3, 28), QDate(2026, 3, 30), Local("2026-03-28 12:00:00"),
                      INT64_MAX, Local("2026-03-29 10:00:00"));
  ASSERT_EQ(cut.size(), 2);
  EXPECT_EQ(cut[0].startMs, Local("2026-03-28 12:00:00"));
  EXPECT_EQ(cut[1].endMs, Local("2026-03-29 10:00:00"));
}

}  // namespace
}  // namespace halvex
