#pragma once
// Watches the clocks of a ping run for the times Halvex could not watch the
// host: a sleep of the computer (the boot clock ran on while the monotonic
// clock stood still) and a step of the wall clock (it moved against the boot
// clock). Each check compares the clocks with the previous check.

#include <QDateTime>
#include <cstdint>
#include <optional>

#include "platform/Clock.h"

namespace halvex {

struct WatchFinding {
  // A sleep of at least kSleepMs since the previous check: when it began and
  // when it ended, on the wall clock as it reads now.
  bool slept = false;
  std::int64_t asleepMs = 0;
  QDateTime sleepBegan;
  QDateTime wokeUp;
  // A step of at least kStepMs: what the old clock would show now, and what
  // the new one shows.
  bool clockSet = false;
  QDateTime oldClockNow;
  QDateTime newClockNow;
};

class WatchGap {
 public:
  static constexpr std::int64_t kSleepMs = 1000;
  static constexpr std::int64_t kStepMs = 2000;

  // Takes `now` as the reference of the next check.
  void Start(const ClockReading& now);

  // Compares `now` with the previous check (or start) and takes it as the
  // next reference. The first check without a start finds nothing.
  WatchFinding Check(const ClockReading& now);

 private:
  std::optional<ClockReading> last_;
};

}  // namespace halvex
