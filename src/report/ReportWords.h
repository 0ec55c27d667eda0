#pragma once
// The words and numbers every format of the report shares: the counting
// rules, the runs' settings, times, durations, percentages and round trips.
// Numbers never follow the locale: a report goes to someone else.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "report/Report.h"

namespace halvex {

// The counting rules in words, one paragraph each.
QStringList CountingRules(const Report& report);

// The settings of a host's runs in words ("interval 1000 ms, timeout ...").
QString RunSettingsText(const HostReport& host);

// Local time as "2026-03-29 01:59:30+01:00" (ISO 8601 with a blank for the T).
QString LocalTimeText(std::int64_t ms);
// Local time as "2026-03-29T01:59:30+01:00".
QString IsoTimeText(std::int64_t ms);
// "the time zone Europe/Berlin, UTC+01:00, and UTC+02:00 from ..."
QString TimeZoneText(std::int64_t fromMs, std::int64_t toMs);

// Whole seconds as "H:MM:SS" (hours may pass 24).
QString ClockDurationText(std::int64_t ms);
// A fraction as a percentage with three decimals, "99.954"; "-" when absent.
QString PercentText(std::optional<double> fraction);
// Microseconds as milliseconds with three decimals; "-" when absent.
QString MillisecondsText(std::optional<std::int64_t> us);

// One row of a day's figures under the per-day table's headings, as the
// HTML and the PDF show it: `label` first (the day, or "All days").
QStringList DayFigureCells(const QString& label, const ReportDay& day);
// The headings of the table of downtime by where the path broke, and of
// the degraded time beside it: "Day", "Downtime", "This computer", "Your
// network", "The provider", "Beyond", "Unknown", "Degraded", "Spells".
QStringList DaySplitHeadings();
// One row under those headings.
QStringList DaySplitCells(const QString& label, const ReportDay& day);
// Where an outage's (or a spell's) path broke, in a table's words: "the
// provider", ..., "unknown"; "not probed" when the path was not probed.
QString WhereWords(const OutageWhere& where);
// The outage's start and its verdict with the figures it rests on, for the
// notes under the outages' table: "2026-06-02 19:42:10+02:00: The
// provider's network: your router answered all 95 probes, the provider's
// first router 0 of 95."; empty for an outage whose path was not probed.
QString WhereNote(const ReportOutage& outage);
// A spell's kind in words: "loss", "latency", "loss and latency".
QString DegradedKindWords(const QString& token);
// The headings of the degraded spells' table and one spell's row.
QStringList SpellHeadings();
QStringList SpellCells(const ReportSpell& spell);
// The day with its weekday: "Sun 2026-03-29".
QString DayText(const QDate& date);
// True when the window is its date's whole local day, midnight to midnight.
bool IsWholeDay(const ReportDayWindow& window);
// A day row's label: the day as DayText has it, and for a day cut to a
// span its start and end as well: "Sat 2026-03-28 14:00:00 to 14:10:00"
// (with their UTC offsets on a day the clocks change).
QString DayWindowText(const ReportDayWindow& window);
// True when the report counts a span rather than whole days: its first day
// starts after midnight, or its last day ends before the next one other
// than at the moment the report was made.
bool IsSpanReport(const Report& report);
// How an outage ended, in words, with the time.
QString OutageEndText(const ReportOutage& outage);
// The same without the time: "answered again", "still going on when the run stopped" ...
QString OutageEndWords(const ReportOutage& outage);
// The title line: "Halvex report, 2026-03-24 to 2026-03-30"; for a span,
// its start and end: "Halvex report, 2026-03-28 14:00:00+01:00 to
// 2026-03-28 14:10:00+01:00".
QString ReportTitle(const Report& report);
// What was asked for, in the words of the messages that say there is
// nothing to report: "2026-03-24 to 2026-03-30", or a span's start and end.
QString RequestRangeText(const ReportRequest& request);
// The line under the title: when the report was made and from what. The
// history is named by its schema version, never by its path: the report
// goes to someone else, and a path shows the user's name and folders.
QString MadeText(const Report& report);
// A run's end in words: "stopped 2026-...", "last heard of 2026-... (ended without a stop)".
QString RunEndText(const HistoryRun& run);

}  // namespace halvex
