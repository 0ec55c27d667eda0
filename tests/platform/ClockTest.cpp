// The clocks a run reads: the system's, and the fakes that replace them.
#include <gtest/gtest.h>

#include <QDateTime>
#include <cstdlib>

#include "platform/Clock.h"

namespace halvex {
namespace {

TEST(Clock, SystemSteadyClocksRunForwardAndBootTimeIncludesEverySleep) {
  const SteadyTimes first = ReadSteadyTimes();
  const SteadyTimes second = ReadSteadyTimes();
  EXPECT_GT(first.monotonicMs, 0);
  EXPECT_GE(second.monotonicMs, first.monotonicMs);
  EXPECT_GE(second.bootMs, first.bootMs);
  // Boot time counts what the monotonic clock counts, and the sleeps besides.
  EXPECT_GE(first.bootMs, first.monotonicMs);
}

TEST(Clock, SystemWallClockInMillisecondsIsTheCurrentTime) {
  const std::int64_t qt = QDateTime::currentMSecsSinceEpoch();
  EXPECT_LT(std::llabs(NowMs() - qt), 60 * 1000);
  EXPECT_LT(std::llabs(ReadClocks().wallMs - qt), 60 * 1000);
}

TEST(Clock, FakesReplaceAllThreeClocksUntilTakenAway) {
  const QDateTime when(QDate(2026, 12, 16), QTime(18, 0, 0));
  SetClock([when] { return when; });
  SetSteadyTimes([] { return SteadyTimes{5, 7}; });
  const ClockReading reading = ReadClocks();
  EXPECT_EQ(reading.wallMs, when.toMSecsSinceEpoch());
  EXPECT_EQ(reading.steady.monotonicMs, 5);
  EXPECT_EQ(reading.steady.bootMs, 7);
  EXPECT_EQ(Now(), when);

  EXPECT_TRUE(static_cast<bool>(SetSteadyTimes({})));
  EXPECT_TRUE(static_cast<bool>(SetClock({})));
  EXPECT_NE(ReadSteadyTimes().monotonicMs, 5);
  EXPECT_NE(NowMs(), when.toMSecsSinceEpoch());
}

}  // namespace
}  // namespace halvex
