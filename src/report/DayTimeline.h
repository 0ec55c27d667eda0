#pragma once
// One day of a host's history as a strip: watched time, outages in red,
// degraded spells as an amber band along its foot, the time Halvex was not
// running and the time the computer slept hatched, clock marks under it.
// The report's HTML and PDF draw every timeline through DrawDayTimeline, so
// it can be pointed at the graph's painter in one place.

#include <QList>
#include <QPainter>
#include <QRect>
#include <QString>
#include <cstdint>

#include "store/HistoryData.h"

namespace halvex {

struct TimelineTick {
  std::int64_t ms = 0;
  QString label;  // "14:05", "14:05:30", "24:00" at the next midnight; empty: a small mark
};

// The clock marks under a strip `widthPx` wide for [fromMs, toMs], both ends
// included: labelled at the graph's clock steps (TimeAxis.h) that leave
// `labelRoomPx` per label, so a day gets hours and ten minutes get minutes;
// between labels, small marks at a step that divides theirs.
QList<TimelineTick> TimelineTicks(std::int64_t fromMs, std::int64_t toMs, double widthPx,
                                  double labelRoomPx);

void DrawDayTimeline(QPainter& painter, QRect rect, const HistorySpan& span,
                     std::int64_t dayStartMs, std::int64_t dayEndMs);

// The key to the strip's colours and hatches, in one row.
void DrawTimelineLegend(QPainter& painter, QRect rect);

}  // namespace halvex
