#include "graph/TimeAxis.h"

#include <QDateTime>
#include <QLocale>
#include <array>

namespace halvex {
namespace {

constexpr std::int64_t kSecond = 1000, kMinute = 60 * kSecond, kHour = 60 * kMinute,
                       kDay = 24 * kHour;

// Clock steps, each at most twice the one before, so one of them always
// falls between the least and the most room a label may have.
constexpr std::array kSteps = {
    kSecond,      2 * kSecond,  3 * kSecond, 5 * kSecond, 10 * kSecond, 15 * kSecond, 20 * kSecond,
    30 * kSecond, kMinute,      2 * kMinute, 3 * kMinute, 5 * kMinute,  10 * kMinute, 15 * kMinute,
    20 * kMinute, 30 * kMinute, kHour,       2 * kHour,   3 * kHour,    4 * kHour,    6 * kHour,
    8 * kHour,    12 * kHour,   kDay,        2 * kDay,    4 * kDay,     7 * kDay,     14 * kDay,
    28 * kDay,    56 * kDay,    112 * kDay,  224 * kDay,  448 * kDay};

std::int64_t OffsetMs(std::int64_t ms, const QTimeZone& zone) {
  return std::int64_t(zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()))) *
         1000;
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// The first time at or after `ms` that is a whole multiple of `step` on the
// zone's wall clock (days from midnight; weeks and longer from a Monday).
std::int64_t NextAligned(std::int64_t ms, std::int64_t step, const QTimeZone& zone) {
  // 1970-01-05 was a Monday: week steps count from there.
  const std::int64_t origin = step >= 7 * kDay ? 4 * kDay : 0;
  std::int64_t local = ms + OffsetMs(ms, zone);
  std::int64_t aligned = origin + FloorDiv(local - origin + step - 1, step) * step;
  std::int64_t t = aligned - OffsetMs(ms, zone);
  // Across a change of the zone's offset the wall clock moved: settle on it.
  const std::int64_t settled = aligned - OffsetMs(t, zone);
  if (settled >= ms) t = settled;
  return t < ms ? t + step : t;
}

}  // namespace

std::int64_t AxisStepMs(const GraphView& view) {
  const double msPerPx = view.MsPerColumn();
  for (const std::int64_t step : kSteps)
    if (double(step) / msPerPx >= kAxisLabelMinPx) return step;
  return kSteps.back();
}

QList<AxisLabel> AxisLabels(const GraphView& view, const QTimeZone& zone) {
  QList<AxisLabel> labels;
  if (view.width <= 0 || view.toMs <= view.fromMs) return labels;
  const std::int64_t step = AxisStepMs(view);
  const QLocale c = QLocale::c();
  const QString timeFormat = step < kMinute ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm");
  QDate previousDay;
  for (std::int64_t t = NextAligned(view.fromMs, step, zone); t < view.toMs;
       t = NextAligned(t + 1, step, zone)) {
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(t, zone);
    AxisLabel label{t, view.XOf(t), {}, {}};
    if (step < kDay) label.time = c.toString(when.time(), timeFormat);
    if (step >= kDay || when.date() != previousDay)
      label.date = c.toString(when.date(), step >= 28 * kDay ? QStringLiteral("d MMM yyyy")
                                                             : QStringLiteral("ddd d MMM"));
    previousDay = when.date();
    labels.append(label);
    if (labels.size() > 10000) break;  // a view far too wide for its width
  }
  return labels;
}

QString GraphTimeText(std::int64_t ms, const QTimeZone& zone) {
  return QLocale::c().toString(QDateTime::fromMSecsSinceEpoch(ms, zone),
                               QStringLiteral("ddd d MMM yyyy HH:mm:ss"));
}

QString DurationText(std::int64_t ms) {
  const std::int64_t s = (ms + 500) / 1000;
  const auto two = [](std::int64_t a, const char* ua, std::int64_t b, const char* ub) {
    QString text = QString::number(a) + QLatin1Char(' ') + QLatin1String(ua);
    if (b > 0) text += QLatin1Char(' ') + QString::number(b) + QLatin1Char(' ') + QLatin1String(ub);
    return text;
  };
  if (s < 60) return QString::number(s) + QStringLiteral(" s");
  if (s < 3600) return two(s / 60, "min", s % 60, "s");
  if (s < 86400) return two(s / 3600, "h", s % 3600 / 60, "min");
  return two(s / 86400, "d", s % 86400 / 3600, "h");
}

}  // namespace halvex
