#include "run/ErrorStreak.h"

#include <limits>

namespace halvex {

GoodEchoActions OnGoodEcho(ErrorStreak& streak) {
  GoodEchoActions actions;
  actions.writeRecovery = streak.InErrorStreak;
  actions.endedStreakLength = streak.StreakLength;
  streak.InErrorStreak = false;
  return actions;
}

FailedEchoActions OnFailedEcho(ErrorStreak& streak) {
  FailedEchoActions actions;
  if (!streak.InErrorStreak) {
    streak.StreakLength = 1;
    actions.writeErrorStart = true;
  } else {
    // A 16-bit count: at its ceiling the streak simply stays there.
    if (streak.StreakLength < std::numeric_limits<std::int16_t>::max()) ++streak.StreakLength;
    if (streak.StreakLength > kAlertThreshold) actions.tooManyErrors = true;
    if (streak.StreakLength == kAlertThreshold) actions.alertDue = true;
  }
  streak.InErrorStreak = true;
  return actions;
}

QString AlertCommandLine(const QString& userName, const QString& hostIp) {
  return QStringLiteral("net send ") + userName + QStringLiteral(" There was more than ") +
         u' ' + QString::number(kAlertThreshold) +
         QStringLiteral(" continuous Errors while Halvex to ") + hostIp;
}

}  // namespace halvex
