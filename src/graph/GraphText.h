#pragma once
// The graph's words: the hover line, an outage's tooltip and the summary a
// screen reader is told. Widget-free, so tests read them directly.

#include <QString>
#include <QTimeZone>

#include "graph/GraphBuckets.h"

namespace halvex {

// A round trip in microseconds as milliseconds: "0.052 ms", "12.4 ms", "210 ms".
QString RoundTripText(std::int64_t us);

// A span of time by the seconds it touches: "Tue 4 Jun 2024 23:49:26" for
// one, "...23:49:26-27" within a minute, "...23:49:58-23:50:03" within a day.
QString SpanTimeText(std::int64_t fromMs, std::int64_t toMs,
                     const QTimeZone& zone = QTimeZone::systemTimeZone());

// The time of `column`'s samples (the column's own when it has none) and
// its bucket: sent, failed, minimum, median, maximum.
QString HoverText(const GraphReduction& reduction, int column,
                  const QTimeZone& zone = QTimeZone::systemTimeZone());

// An outage's cause: its status text, with its code where the text lacks it.
QString CauseText(const HistoryOutage& outage);

// What the log says of an outage: start, end, duration, cause, failed echoes;
// and, where the path was probed, where it broke in short words
// (", where: the provider").
QString OutageText(const GraphOutage& outage, const QTimeZone& zone = QTimeZone::systemTimeZone());

// The outage band's tooltip: OutageText, and where the path was probed the
// verdict's sentence with its figures on a line of its own.
QString OutageTooltip(const GraphOutage& outage,
                      const QTimeZone& zone = QTimeZone::systemTimeZone());

// A degraded spell's kind as its band shows it: "loss", "latency", "loss + latency".
QString DegradedBandWord(const GraphDegraded& spell);

// A degraded spell's tooltip, in lines: its times and kind; its loss,
// median and 95th percentile round trip; its worst window (and where, when
// its path was probed). For a spell still going, its first window's figures.
QString DegradedText(const GraphDegraded& spell,
                     const QTimeZone& zone = QTimeZone::systemTimeZone());

// The visible span in one sentence: span, outages, degraded spells, loss,
// median round trip.
QString SpanSummary(const QString& host, const GraphReduction& reduction,
                    const QTimeZone& zone = QTimeZone::systemTimeZone());

// The title of a saved picture: the host and the span with its dates, year
// and time zone: "router.test, Tue 4 Jun 2024 12:00:00 to Tue 4 Jun 2024
// 12:20:00 UTC (20 min)".
QString PictureTitle(const QString& host, const GraphView& view,
                     const QTimeZone& zone = QTimeZone::systemTimeZone());

// The outage under column `column`, or nullptr.
const GraphOutage* OutageAtColumn(const GraphReduction& reduction, int column);

// The degraded spell under column `column` (as drawn, short ones widened),
// or nullptr.
const GraphDegraded* DegradedAtColumn(const GraphReduction& reduction, int column);

}  // namespace halvex
