#include "window/RunSettingsGlue.h"

namespace halvex {

namespace {

// The run takes the thresholds once it detects degraded spells; until
// then only the notices' words follow them.
template <typename Run>
void GiveRun(Run& run, const DegradedThresholds& thresholds) {
  if constexpr (requires { run.SetDegradedThresholds(thresholds); })
    run.SetDegradedThresholds(thresholds);
}

}  // namespace

void ApplyDegradedThresholds(PingRun& run, OutageNotices& notices,
                             const DegradedThresholds& thresholds) {
  GiveRun(run, thresholds);
  notices.SetDegradedWindow(thresholds.windowS);
}

}  // namespace halvex
