// What a ping run does when its clocks show that it could not watch the
// host: the computer slept, or the wall clock was set.
#include "run/PingRun.h"
#include "run/WatchGap.h"
#include "platform/Clock.h"

namespace halvex {

bool PingRun::WatchClocks(WatchGap& watch, ErrorStreak& streak) {
  const WatchFinding finding = watch.Check(ReadClocks());
  if (finding.slept) {
    // The sleep closes the streak's line as a footer does: the host's state
    // across it is unknown, so no recovery time is claimed.
    if (streak.InErrorStreak)
      TellOutageEnded({finding.sleepBegan, OutageEndKind::Slept, streak.StreakLength});
    streak.InErrorStreak = false;
    const WatchGapSeen gap{WatchGapKind::Sleep, finding.sleepBegan, finding.wokeUp};
    events_.WatchGapFound(gap);
    degraded_.Gap(gap);
    // No bit rate may count the sleep: the next tick measures from waking.
    timer1Tag_ = QString::number(state_.GoodCount);
    if (timer1_.isActive()) timer1_.start();
  }
  if (finding.clockSet) {
    const WatchGapSeen gap{WatchGapKind::ClockStep, finding.oldClockNow, finding.newClockNow};
    events_.WatchGapFound(gap);
    degraded_.Gap(gap);
  }
  return finding.slept;
}

}  // namespace halvex
