#pragma once
// Whether the window's runs probe the path during outages: a setting of the
// user's, on unless turned off.

#include <QString>

namespace halvex {

// The key in the user's settings (QSettings, organisation "Halvex",
// application "Halvex"): true or false.
inline constexpr char kPathProbeSettingKey[] = "path/probe";

bool PathProbeSetting();
void SavePathProbeSetting(bool on);

}  // namespace halvex
