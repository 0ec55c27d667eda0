#pragma once
// When the kernel received a datagram, on the steady clock. The kernel
// stamps by the wall clock, which can be stepped; round trips and deadlines
// are measured by the steady clock, which cannot.

#include <chrono>
#include <optional>

namespace halvex {

// The wall clock minus the steady clock at one moment.
using ClockOffset = std::chrono::nanoseconds;

// `wallStamp` is the kernel's stamp (time since the wall clock's epoch),
// converted with the offset taken as the datagram was read. When there is
// no stamp, or the offset moved by a millisecond or more since the send
// (the wall clock was stepped during the echo), the moment of reading
// stands in; a stamp is never put later than that moment.
std::chrono::steady_clock::time_point ReceivedOnSteadyClock(
    std::optional<std::chrono::nanoseconds> wallStamp, ClockOffset offsetAtSend,
    ClockOffset offsetAtRead, std::chrono::steady_clock::time_point readAt);

}  // namespace halvex
