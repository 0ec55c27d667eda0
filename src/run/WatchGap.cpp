#include "run/WatchGap.h"

#include <cstdlib>

namespace halvex {

void WatchGap::Start(const ClockReading& now) { last_ = now; }

WatchFinding WatchGap::Check(const ClockReading& now) {
  WatchFinding finding;
  if (!last_) {
    last_ = now;
    return finding;
  }
  const ClockReading& last = *last_;

  // Only a suspend parts the two steady clocks; rate corrections move both.
  const std::int64_t asleep =
      (now.steady.bootMs - now.steady.monotonicMs) - (last.steady.bootMs - last.steady.monotonicMs);
  if (asleep >= kSleepMs) {
    finding.slept = true;
    finding.asleepMs = asleep;
    finding.wokeUp = QDateTime::fromMSecsSinceEpoch(now.wallMs);
    finding.sleepBegan = QDateTime::fromMSecsSinceEpoch(now.wallMs - asleep);
  }

  // Compared as instants, so a change of daylight saving time is no step.
  const std::int64_t wallMoved = now.wallMs - last.wallMs;
  const std::int64_t bootMoved = now.steady.bootMs - last.steady.bootMs;
  const std::int64_t step = wallMoved - bootMoved;
  if (std::llabs(step) >= kStepMs) {
    finding.clockSet = true;
    finding.newClockNow = QDateTime::fromMSecsSinceEpoch(now.wallMs);
    finding.oldClockNow = QDateTime::fromMSecsSinceEpoch(now.wallMs - step);
  }

  last_ = now;
  return finding;
}

}  // namespace halvex
