// The run's watch over its clocks: a sleep (boot clock ahead of the
// monotonic clock) of 1 s or more, a step of the wall clock of 2 s or more.
#include <gtest/gtest.h>

#include "run/WatchGap.h"
#include "log/QtPrinters.h"

namespace halvex {
namespace {

const QDateTime kStart(QDate(2026, 12, 16), QTime(18, 0, 0));

ClockReading Reading(std::int64_t monotonicMs, std::int64_t bootMs, const QDateTime& wall) {
  return ClockReading{SteadyTimes{monotonicMs, bootMs}, wall.toMSecsSinceEpoch()};
}

// Between two checks: time that passed awake, time asleep, and how far the
// wall clock was set.
struct Between {
  const char* name;
  std::int64_t awakeMs;
  std::int64_t asleepMs;
  std::int64_t setMs;
  bool slept;
  bool clockSet;
};

void PrintTo(const Between& c, std::ostream* out) { *out << c.name; }

class WatchGapBetweenChecks : public ::testing::TestWithParam<Between> {};

TEST_P(WatchGapBetweenChecks, FindsWhatHappenedAndStampsIt) {
  const Between& c = GetParam();
  WatchGap watch;
  watch.Start(Reading(500, 800, kStart));
  const QDateTime now = kStart.addMSecs(c.awakeMs + c.asleepMs + c.setMs);
  const WatchFinding found =
      watch.Check(Reading(500 + c.awakeMs, 800 + c.awakeMs + c.asleepMs, now));

  EXPECT_EQ(found.slept, c.slept);
  if (c.slept) {
    EXPECT_EQ(found.asleepMs, c.asleepMs);
    EXPECT_EQ(found.wokeUp, now);
    EXPECT_EQ(found.sleepBegan, now.addMSecs(-c.asleepMs));
  }
  EXPECT_EQ(found.clockSet, c.clockSet);
  if (c.clockSet) {
    EXPECT_EQ(found.newClockNow, now);
    EXPECT_EQ(found.oldClockNow, now.addMSecs(-c.setMs));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WatchGapBetweenChecks,
    ::testing::Values(Between{"Awake", 30000, 0, 0, false, false},
                      Between{"Sleep999ms", 10, 999, 0, false, false},
                      Between{"Sleep1s", 10, 1000, 0, true, false},
                      Between{"SleepOvernight", 2000, 14 * 3600 * 1000LL, 0, true, false},
                      Between{"Set1999msForward", 10, 0, 1999, false, false},
                      Between{"Set1999msBack", 10, 0, -1999, false, false},
                      Between{"Set2sForward", 10, 0, 2000, false, true},
                      Between{"Set2sBack", 10, 0, -2000, false, true},
                      Between{"SetOneHourBack", 500, 0, -3600 * 1000, false, true},
                      Between{"SetOneHourForward", 500, 0, 3600 * 1000, false, true},
                      Between{"SleepAndSet", 500, 5000, -3600 * 1000, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WatchGap, EachCheckIsTheReferenceOfTheNext) {
  WatchGap watch;
  watch.Start(Reading(0, 0, kStart));
  EXPECT_TRUE(watch.Check(Reading(100, 60100, kStart.addSecs(60))).slept);
  EXPECT_FALSE(watch.Check(Reading(200, 60200, kStart.addSecs(60).addMSecs(100))).slept)
      << "a sleep is found once";
  EXPECT_TRUE(watch.Check(Reading(300, 60300, kStart.addSecs(3600))).clockSet);
  EXPECT_FALSE(watch.Check(Reading(400, 60400, kStart.addSecs(3600).addMSecs(100))).clockSet)
      << "a step is found once";
}

// A clock pulled slowly (1.5 s between every two checks) is no step: only
// what moves between two checks counts.
TEST(WatchGap, SmallCorrectionsBetweenChecksAreNoStep) {
  WatchGap watch;
  watch.Start(Reading(0, 0, kStart));
  for (int i = 1; i <= 10; ++i) {
    const WatchFinding found = watch.Check(Reading(i * 1000, i * 1000, kStart.addMSecs(i * 2500)));
    EXPECT_FALSE(found.clockSet) << i;
    EXPECT_FALSE(found.slept) << i;
  }
}

TEST(WatchGap, AFirstCheckWithoutAStartOnlyTakesItsReference) {
  WatchGap watch;
  EXPECT_FALSE(watch.Check(Reading(0, 50000, kStart)).slept);
  EXPECT_TRUE(watch.Check(Reading(10, 51010, kStart.addSecs(1))).slept);
}

}  // namespace
}  // namespace halvex
