#pragma once
// The graph window's menu settings, applied to the main window's run: the
// degraded thresholds go to the run (and their window to the notices'
// words); the path probing's switch goes to whatever probes the path.

#include <functional>

#include "run/DegradedSpell.h"
#include "run/OutageNotices.h"
#include "run/PingRun.h"

namespace halvex {

void ApplyDegradedThresholds(PingRun& run, OutageNotices& notices,
                             const DegradedThresholds& thresholds);

// What turns the path's probing on and off; empty until one is set.
using PathProbeSwitch = std::function<void(bool on)>;

}  // namespace halvex
