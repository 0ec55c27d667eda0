#include "echo/ReceiveStamp.h"

#include <algorithm>

namespace halvex {

namespace {
// Both clocks follow the same frequency corrections, so only a step of the
// wall clock (or the few microseconds between two clock reads) moves the
// offset between them.
constexpr auto kOffsetTolerance = std::chrono::milliseconds(1);
}  // namespace

std::chrono::steady_clock::time_point ReceivedOnSteadyClock(
    std::optional<std::chrono::nanoseconds> wallStamp, ClockOffset offsetAtSend,
    ClockOffset offsetAtRead, std::chrono::steady_clock::time_point readAt) {
  const ClockOffset moved = offsetAtRead - offsetAtSend;
  if (!wallStamp || moved >= kOffsetTolerance || moved <= -kOffsetTolerance) return readAt;
  const std::chrono::steady_clock::time_point received(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(*wallStamp - offsetAtRead));
  return std::min(received, readAt);
}

}  // namespace halvex
