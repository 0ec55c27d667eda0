#pragma once
// One day of a host's history as a strip: watched time, outages in red, the
// time Halvex was not running and the time the computer slept hatched, hour
// marks under it. The report's HTML and PDF draw every timeline through
// DrawDayTimeline, so it can be pointed at the graph's painter in one place.

#include <QPainter>
#include <QRect>
#include <cstdint>

#include "store/HistoryData.h"

namespace halvex {

void DrawDayTimeline(QPainter& painter, QRect rect, const HistorySpan& span,
                     std::int64_t dayStartMs, std::int64_t dayEndMs);

// The key to the strip's colours and hatches, in one row.
void DrawTimelineLegend(QPainter& painter, QRect rect);

}  // namespace halvex
