#include "platform/Clock.h"

#include <chrono>
#include <ctime>

namespace halvex {
namespace {
ClockFunction& Installed() {
  static ClockFunction clock;
  return clock;
}

SteadyTimesFunction& InstalledSteady() {
  static SteadyTimesFunction clock;
  return clock;
}

#ifdef CLOCK_MONOTONIC
std::int64_t Milliseconds(clockid_t id) {
  timespec ts{};
  if (clock_gettime(id, &ts) != 0) return 0;
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
#endif

SteadyTimes SystemSteadyTimes() {
  SteadyTimes times;
#ifdef CLOCK_MONOTONIC
  times.monotonicMs = Milliseconds(CLOCK_MONOTONIC);
#else
  times.monotonicMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
#endif
#ifdef CLOCK_BOOTTIME
  times.bootMs = Milliseconds(CLOCK_BOOTTIME);
#else
  // Without a clock that counts a sleep, no sleep can be seen.
  times.bootMs = times.monotonicMs;
#endif
  return times;
}
}  // namespace

QDateTime Now() { return Installed() ? Installed()() : QDateTime::currentDateTime(); }

ClockFunction SetClock(ClockFunction clock) {
  ClockFunction previous = std::move(Installed());
  Installed() = std::move(clock);
  return previous;
}

std::int64_t NowMs() {
  return Installed() ? Installed()().toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
}

SteadyTimes ReadSteadyTimes() { return InstalledSteady() ? InstalledSteady()() : SystemSteadyTimes(); }

SteadyTimesFunction SetSteadyTimes(SteadyTimesFunction clock) {
  SteadyTimesFunction previous = std::move(InstalledSteady());
  InstalledSteady() = std::move(clock);
  return previous;
}

ClockReading ReadClocks() {
  ClockReading reading;
  reading.steady = ReadSteadyTimes();
  reading.wallMs = NowMs();
  return reading;
}

}  // namespace halvex
