#pragma once
// The clocks, replaceable so that tests can stamp records at a fixed time and
// play a sleep of the computer or a step of the wall clock.

#include <QDateTime>
#include <cstdint>
#include <functional>

namespace halvex {

using ClockFunction = std::function<QDateTime()>;

QDateTime Now();

// Installs a clock (an empty function restores the system clock) and
// returns the one it replaces.
ClockFunction SetClock(ClockFunction clock);

// The two steady clocks, in milliseconds from an arbitrary origin. The
// monotonic one stands still while the computer sleeps; the boot one runs on
// through a sleep. Neither moves when the wall clock is set.
struct SteadyTimes {
  std::int64_t monotonicMs = 0;
  std::int64_t bootMs = 0;
};

using SteadyTimesFunction = std::function<SteadyTimes()>;

SteadyTimes ReadSteadyTimes();

// Installs steady clocks (an empty function restores the system's) and
// returns the ones they replace.
SteadyTimesFunction SetSteadyTimes(SteadyTimesFunction clock);

// The wall clock in milliseconds since 1970 UTC: Now() without the cost of
// a local time.
std::int64_t NowMs();

// The three clocks read together: what the run's watch compares.
struct ClockReading {
  SteadyTimes steady;
  std::int64_t wallMs = 0;
};

ClockReading ReadClocks();

}  // namespace halvex
