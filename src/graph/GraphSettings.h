#pragma once
// The user's settings that the graph window's menu keeps: the thresholds of
// degraded spells and whether the path is probed during outages. One INI
// file, $XDG_CONFIG_HOME/halvex/halvex.conf (~/.config/halvex/halvex.conf by
// default), written through QSettings; the path is read at each call, as
// the history's is, so a test points it elsewhere.

#include <QString>

#include "run/DegradedSpell.h"

namespace halvex {

QString UserSettingsPath();

// What is kept; a missing or unreadable value gives the default, and a
// value out of its range (a file edited by hand) gives the default too.
DegradedThresholds LoadDegradedThresholds(const QString& path = UserSettingsPath());
void SaveDegradedThresholds(const DegradedThresholds& thresholds,
                            const QString& path = UserSettingsPath());

bool LoadPathProbe(const QString& path = UserSettingsPath());  // on by default
void SavePathProbe(bool on, const QString& path = UserSettingsPath());

}  // namespace halvex
