#pragma once
// The graph's clock labels: a step that fits the zoom (seconds to weeks),
// the time of day on the labels and the date where the day changes.

#include <QList>
#include <QString>
#include <QTimeZone>
#include <cstdint>

#include "graph/GraphBuckets.h"

namespace halvex {

struct AxisLabel {
  std::int64_t ms = 0;  // the time the label stands at
  double x = 0;         // its column, fractional
  QString time;         // "14:05", "14:05:30"; empty on day steps
  QString date;         // "Tue 4 Jun" where the day changes, else empty
};

// The labels' spacing is at least this many pixels (room for their text)...
inline constexpr int kAxisLabelMinPx = 70;
// ...and at most this many, so the eye always finds a time nearby.
inline constexpr int kAxisLabelMaxPx = 150;

// The step between labels in milliseconds for the view: the smallest clock
// step that leaves kAxisLabelMinPx between labels.
std::int64_t AxisStepMs(const GraphView& view);

// The labels of the view in `zone` (the local time by default).
QList<AxisLabel> AxisLabels(const GraphView& view,
                            const QTimeZone& zone = QTimeZone::systemTimeZone());

// A time as the hover line and the outage tooltip show it: date and clock.
QString GraphTimeText(std::int64_t ms, const QTimeZone& zone = QTimeZone::systemTimeZone());
// A length of time: "45 s", "3 min 20 s", "2 h 5 min", "3 d 4 h".
QString DurationText(std::int64_t ms);

}  // namespace halvex
