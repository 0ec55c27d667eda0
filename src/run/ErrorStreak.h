#pragma once
// Error streaks: runs of consecutive failed echoes within a ping run, and
// what each echo's outcome asks the window to do.

#include <QString>
#include <cstdint>

namespace halvex {

// Failures in a row at which the alert goes out; more than this marks
// too many errors.
constexpr int kAlertThreshold = 10;

struct ErrorStreak {
  bool InErrorStreak = false;
  std::int16_t StreakLength = 0;
};

struct GoodEchoActions {
  bool writeRecovery = false;  // an open streak ended (log it when logging)
  int endedStreakLength = 0;
};

struct FailedEchoActions {
  bool writeErrorStart = false;  // a streak opened (log it when logging)
  bool alertDue = false;         // the streak just reached the threshold
  bool tooManyErrors = false;    // the streak is past the threshold
};

GoodEchoActions OnGoodEcho(ErrorStreak& streak);
FailedEchoActions OnFailedEcho(ErrorStreak& streak);

// The alert's command line, built exactly as the console message expects.
QString AlertCommandLine(const QString& userName, const QString& hostIp);

}  // namespace halvex
