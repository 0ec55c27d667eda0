#include "graph/GraphSettings.h"

#include <QSettings>

#include "graph/ThresholdsInput.h"

namespace halvex {

namespace {
const QString kEnabled = QStringLiteral("degraded/enabled");
const QString kLoss = QStringLiteral("degraded/loss_pct");
const QString kWindow = QStringLiteral("degraded/window_s");
const QString kFixed = QStringLiteral("degraded/fixed_rtt_ms");  // absent: the relative limit

// The store the path room's setting lives in too.
QSettings UserSettings() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Halvex"),
                   QStringLiteral("Halvex"));
}
}  // namespace

DegradedThresholds LoadDegradedThresholds() {
  const QSettings settings = UserSettings();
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

void SaveDegradedThresholds(const DegradedThresholds& t) {
  QSettings settings = UserSettings();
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

}  // namespace halvex
