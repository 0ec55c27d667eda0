#pragma once
// The graph window's thresholds, applied to the main window's run (and
// their window to the notices' words).

#include "run/DegradedSpell.h"
#include "run/OutageNotices.h"
#include "run/PingRun.h"

namespace halvex {

void ApplyDegradedThresholds(PingRun& run, OutageNotices& notices,
                             const DegradedThresholds& thresholds);

}  // namespace halvex
