#pragma once
// The user's settings that the graph window's menu keeps: the thresholds of
// degraded spells (here) and whether the path is probed during outages (the
// path room's setting), both in the program's one QSettings store
// (organisation and application "Halvex": ~/.config/Halvex/Halvex.conf).

#include "run/DegradedSpell.h"

namespace halvex {

// What is kept; a missing value gives the default, and a value out of its
// range (a file edited by hand) gives the default too.
DegradedThresholds LoadDegradedThresholds();
void SaveDegradedThresholds(const DegradedThresholds& thresholds);

}  // namespace halvex
