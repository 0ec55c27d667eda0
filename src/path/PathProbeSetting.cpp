/*
 * Keeps one yes-or-no choice in the user's settings, which read as on until saved.
 */
#include "path/PathProbeSetting.h"

#include <QSettings>

namespace halvex {

namespace {
QSettings UserSettings() {
  // QSettings cannot be copied: this return builds the object directly in the caller.
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Halvex"),
                   QStringLiteral("Halvex"));
}
}  // namespace

bool PathProbeSetting() {
  return UserSettings().value(QLatin1String(kPathProbeSettingKey), true).toBool();
}

void SavePathProbeSetting(bool on) {
  QSettings settings = UserSettings();
  settings.setValue(QLatin1String(kPathProbeSettingKey), on);
  settings.sync();
}

}  // namespace halvex
