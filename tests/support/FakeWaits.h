#pragma once
// A steady clock that stands still until a pause moves it: each pause
// records how long it was asked to last and ends at once, with the clock at
// its deadline. Installed for its lifetime; puts the real clock and sleep back.

#include <QList>
#include <chrono>

#include "platform/Yield.h"

namespace halvex::test {

class FakePauses {
 public:
  FakePauses()
      : previousClock_(SetSteadyClock([this] { return now; })),
        previousSleep_(SetSleepUntil([this](SteadyTime deadline) {
          requested.append(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
          if (deadline > now) now = deadline;
          return !WaitsEnded();
        })) {}
  ~FakePauses() {
    SetSteadyClock(std::move(previousClock_));
    SetSleepUntil(std::move(previousSleep_));
  }
  FakePauses(const FakePauses&) = delete;
  FakePauses& operator=(const FakePauses&) = delete;

  SteadyTime now{std::chrono::hours(1)};
  // Each pause's length as asked for, from the moment it started.
  QList<std::chrono::milliseconds> requested;

 private:
  SteadyClockFunction previousClock_;
  SleepFunction previousSleep_;
};

}  // namespace halvex::test
