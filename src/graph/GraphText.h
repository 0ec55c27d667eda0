#pragma once
// The graph's words: the hover line, an outage's tooltip and the summary a
// screen reader is told. Widget-free, so tests read them directly.

#include <QString>
#include <QTimeZone>

#include "graph/GraphBuckets.h"

namespace halvex {

// A round trip in microseconds as milliseconds: "0.052 ms", "12.4 ms", "210 ms".
QString RoundTripText(std::int64_t us);

// The time of `column` and its bucket: sent, failed, minimum, median, maximum.
QString HoverText(const GraphReduction& reduction, int column,
                  const QTimeZone& zone = QTimeZone::systemTimeZone());

// What the log says of an outage: start, end, duration, cause, failed echoes.
QString OutageText(const GraphOutage& outage, const QTimeZone& zone = QTimeZone::systemTimeZone());

// The visible span in one sentence: span, outages, loss, median round trip.
QString SpanSummary(const QString& host, const GraphReduction& reduction,
                    const QTimeZone& zone = QTimeZone::systemTimeZone());

// The outage under column `column`, or nullptr.
const GraphOutage* OutageAtColumn(const GraphReduction& reduction, int column);

}  // namespace halvex
