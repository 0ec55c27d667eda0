#pragma once
// The failure rate and bit rate texts shown while a run goes on.

#include <QString>
#include <optional>

#include "platform/Regional.h"

namespace halvex {

// "33.3333%": failures over all counted echoes; nothing when none counted.
std::optional<QString> FailureRateText(double failures, double goods, const Regional& regional);

// "8.000Mbps": payload megabits of the good echoes since the previous tick.
QString BitRateText(double goodCount, double previousGoodCount, double packetBytes,
                    const Regional& regional);

}  // namespace halvex
