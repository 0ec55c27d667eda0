#include "window/RunSettingsGlue.h"

namespace halvex {

void ApplyDegradedThresholds(PingRun& run, OutageNotices& notices,
                             const DegradedThresholds& thresholds) {
  run.SetDegradedThresholds(thresholds);
  notices.SetDegradedWindow(thresholds.windowS);
}

}  // namespace halvex
