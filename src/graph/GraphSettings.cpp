#include "graph/GraphSettings.h"

#include <QDir>
#include <QSettings>

#include "graph/ThresholdsInput.h"

namespace halvex {

namespace {
const QString kEnabled = QStringLiteral("degraded/enabled");
const QString kLoss = QStringLiteral("degraded/loss_pct");
const QString kWindow = QStringLiteral("degraded/window_s");
const QString kFixed = QStringLiteral("degraded/fixed_rtt_ms");  // absent: the relative limit
const QString kPathProbe = QStringLiteral("path/probe_during_outages");
}  // namespace

QString UserSettingsPath() {
  QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (configHome.isEmpty() || QDir::isRelativePath(configHome))
    configHome = QDir::homePath() + QStringLiteral("/.config");
  return configHome + QStringLiteral("/halvex/halvex.conf");
}

DegradedThresholds LoadDegradedThresholds(const QString& path) {
  const QSettings settings(path, QSettings::IniFormat);
  DegradedThresholds t;
  // Read through the dialog's own rules, so a value edited by hand into
  // the file is held to the same ranges.
  ThresholdsFields fields = FieldsOf(t);
  fields.enabled = settings.value(kEnabled, t.enabled).toBool();
  fields.lossPct = settings.value(kLoss, fields.lossPct).toString();
  fields.windowS = settings.value(kWindow, fields.windowS).toString();
  if (settings.contains(kFixed)) {
    fields.fixedRtt = true;
    fields.fixedRttMs = settings.value(kFixed).toString();
  }
  const ThresholdsReading read = ReadThresholds(fields);
  if (read.thresholds) return *read.thresholds;
  t.enabled = fields.enabled;
  return t;
}

void SaveDegradedThresholds(const DegradedThresholds& t, const QString& path) {
  QSettings settings(path, QSettings::IniFormat);
  const ThresholdsFields fields = FieldsOf(t);
  settings.setValue(kEnabled, t.enabled);
  settings.setValue(kLoss, fields.lossPct);
  settings.setValue(kWindow, t.windowS);
  if (t.fixedRttMs)
    settings.setValue(kFixed, *t.fixedRttMs);
  else
    settings.remove(kFixed);
  settings.sync();
}

bool LoadPathProbe(const QString& path) {
  return QSettings(path, QSettings::IniFormat).value(kPathProbe, true).toBool();
}

void SavePathProbe(bool on, const QString& path) {
  QSettings settings(path, QSettings::IniFormat);
  settings.setValue(kPathProbe, on);
  settings.sync();
}

}  // namespace halvex
