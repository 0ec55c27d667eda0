#pragma once
// Turning the three settings boxes into the clean numbers a run uses.
// Nothing that can be typed makes these fail.

#include <QStringView>
#include <cstdint>

namespace halvex {

// Ping timeout in ms: the rounded number, 500 when below 1, 32767 when above
// what a 16-bit field holds.
std::int16_t NormalisedTimeOut(QStringView text);

// Payload bytes: 32 when below 1, 8000 when above, also beyond 32 bits.
std::int32_t NormalisedPacketSize(QStringView text);

// Pause in 10 ms ticks: 0 when below 0, 100 when above.
std::uint8_t NormalisedDelay(QStringView text);

}  // namespace halvex
