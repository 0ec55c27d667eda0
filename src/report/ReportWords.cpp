/*
 * Turns times, figures and verdicts into the words and table cells that the report's printers
 * share, so that a figure reads the same in each. Small formatters at the top give the local time
 * with its offset, durations, percentages and milliseconds; the cell builders below put them in a
 * fixed order that has to match their headings. The rest names days, ends of outages, the title
 * and the run settings, and CountingRules explains in prose how the figures were counted. Nothing
 * here keeps state, but local times follow the computer's time zone.
 */
#include "report/ReportWords.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <cmath>

#include "run/DegradedSpell.h"
#include "run/OutageWhereText.h"

namespace halvex {
namespace {

// The sign is taken before abs(), so a part of an hour west keeps it: -1800 gives "-00:30", and
// -12600 gives "-03:30". Zero is "+00:00"; seconds beyond the minute are dropped.
QString OffsetText(int seconds) {
  const QChar sign = seconds < 0 ? u'-' : u'+';
  seconds = std::abs(seconds);
  return sign + QStringLiteral("%1:%2")
                    .arg(seconds / 3600, 2, 10, QChar(u'0'))
                    .arg(seconds % 3600 / 60, 2, 10, QChar(u'0'));
}

// The offset is the one in force at that moment, which keeps the two passes of a repeated autumn
// hour apart. Parts of a second are cut off, not rounded.
QString TimeText(std::int64_t ms, QChar between) {
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
  return local.toString(QStringLiteral("yyyy-MM-dd")) + between +
         local.toString(QStringLiteral("HH:mm:ss")) + OffsetText(local.offsetFromUtc());
}

// The decimal point is a full stop in any locale.
QString Decimal(double value, int decimals) { return QString::number(value, 'f', decimals); }

// Worked out from the calendar date. Adding 24 hours to the midnight before would miss it on a day
// with a clock change.
std::int64_t LocalMidnight(const QDate& date) {
  return QDateTime(date, QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch();
}

// The clock time within `date`'s day: "14:10:00", and "24:00:00" for the
// next midnight; with the offset when `withOffset`.
QString ClockTextOn(const QDate& date, std::int64_t ms, bool withOffset) {
  // A moment on any later date gives "24:00:00", whatever its hour, so `ms` should lie within the
  // day or at its end.
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
  QString text =
      local.date() > date ? QStringLiteral("24:00:00") : local.toString(QStringLiteral("HH:mm:ss"));
  if (withOffset) text += OffsetText(local.offsetFromUtc());
  return text;
}

}  // namespace

QString LocalTimeText(std::int64_t ms) { return TimeText(ms, u' '); }
QString IsoTimeText(std::int64_t ms) { return TimeText(ms, u'T'); }

QString TimeZoneText(std::int64_t fromMs, std::int64_t toMs) {
  const QTimeZone zone = QTimeZone::systemTimeZone();
  QString name = QString::fromUtf8(zone.id());
  // Completes the sentence below, "the time zone of this computer", when the system gives no name.
  if (name.isEmpty()) name = QStringLiteral("of this computer");
  // Starts with the offset at `fromMs`. The changes up to `toMs` are added in order, as in
  // "UTC+01:00, then UTC+02:00 from" and the time of the change.
  QString text =
      QStringLiteral("the time zone %1, UTC%2")
          .arg(name,
               OffsetText(QDateTime::fromMSecsSinceEpoch(fromMs, Qt::LocalTime).offsetFromUtc()));
  if (zone.hasTransitions()) {
    // The range is the report's own, so a clock change outside it is not mentioned.
    const auto changes = zone.transitions(QDateTime::fromMSecsSinceEpoch(fromMs, Qt::UTC),
                                          QDateTime::fromMSecsSinceEpoch(toMs, Qt::UTC));
    for (const QTimeZone::OffsetData& change : changes)
      text += QStringLiteral(", then UTC%1 from %2")
                  .arg(OffsetText(change.offsetFromUtc),
                       LocalTimeText(change.atUtc.toMSecsSinceEpoch()));
  }
  return text;
}

// Rounds to the nearest second, halves up: 1499 ms is 0:00:01 and 1500 ms is 0:00:02. Hours do not
// turn into days, so 90000000 ms is 25:00:00. Each value is rounded by itself, so parts that must
// add up to a shown total have to come in as whole seconds. Meant for durations of zero or more.
QString ClockDurationText(std::int64_t ms) {
  const std::int64_t seconds = (ms + 500) / 1000;
  return QStringLiteral("%1:%2:%3")
      .arg(seconds / 3600)
      .arg(seconds % 3600 / 60, 2, 10, QChar(u'0'))
      .arg(seconds % 60, 2, 10, QChar(u'0'));
}

// Takes a fraction, not a percentage: 0.99953 gives "99.953". Three decimals can round up to
// "100.000", as 0.999999 does. "-" means there is no figure, which is not the same as 0.
QString PercentText(std::optional<double> fraction) {
  return fraction ? Decimal(*fraction * 100.0, 3) : QStringLiteral("-");
}

// The value is in microseconds, so 12345 gives "12.345", and the three decimals lose nothing.
QString MillisecondsText(std::optional<std::int64_t> us) {
  return us ? Decimal(double(*us) / 1000.0, 3) : QStringLiteral("-");
}

// The order is that of the PDF's day headings and column edges, so a cell added or moved here must
// be changed there too.
QStringList DayFigureCells(const QString& label, const ReportDay& day) {
  return {label,
          ClockDurationText(day.LengthMs()),
          ClockDurationText(day.watchedMs),
          ClockDurationText(day.notRunningMs),
          ClockDurationText(day.asleepMs),
          ClockDurationText(day.downtimeMs),
          PercentText(day.Availability()),
          QString::number(day.outages),
          day.outages ? ClockDurationText(day.longestMs) : QStringLiteral("-"),
          QString::number(day.sent),
          QString::number(day.failed),
          day.LossPercent() ? QString::number(*day.LossPercent(), 'f', 3) : QStringLiteral("-"),
          MillisecondsText(day.roundTrips.medianUs),
          MillisecondsText(day.roundTrips.p95Us),
          MillisecondsText(day.roundTrips.maxUs)};
}

// The middle columns come from kDowntimeParts, in its order. DaySplitCells takes its values from
// downtimePartMs, which must have the same order and length, or figures would stand under the
// wrong heading.
QStringList DaySplitHeadings() {
  QStringList headings = {QStringLiteral("Day"), QStringLiteral("Downtime")};
  for (PathVerdict part : kDowntimeParts) {
    QString words = PathVerdictShortWords(part);
    // A shorter word than elsewhere, as this one heads a column of durations.
    if (part == PathVerdict::BeyondProvider) words = QStringLiteral("beyond");
    // Needs words that are not empty.
    words[0] = words[0].toUpper();
    headings.append(words);
  }
  return headings + QStringList{QStringLiteral("Degraded"), QStringLiteral("Spells")};
}

QStringList DaySplitCells(const QString& label, const ReportDay& day) {
  QStringList cells = {label, ClockDurationText(day.downtimeMs)};
  for (std::int64_t ms : day.downtimePartMs) cells.append(ClockDurationText(ms));
  return cells +
         QStringList{ClockDurationText(day.degradedMs), QString::number(day.degradedSpells)};
}

// `probed` is looked at first, because without probing the verdict says nothing. "not probed"
// stays apart from a verdict of unknown, which was probed without a clear result.
QString WhereWords(const OutageWhere& where) {
  return where.probed ? PathVerdictShortWords(where.verdict) : QStringLiteral("not probed");
}

// Empty for an outage that was not probed; callers leave out empty notes.
QString WhereNote(const ReportOutage& outage) {
  if (!outage.outage.where.probed) return {};
  return LocalTimeText(outage.startMs) + QStringLiteral(": ") +
         PathVerdictSentence(outage.outage.where) + u'.';
}

// Only the token for both kinds needs other words. Any other token is shown as it is, also one not
// known here.
QString DegradedKindWords(const QString& token) {
  return DegradedKindFromToken(token) == DegradedKind::Both ? QStringLiteral("loss and latency")
                                                            : token;
}

// Eight headings in the order of SpellCells; the two change together, along with the alignment
// flags of both reports and the column edges of the PDF.
QStringList SpellHeadings() {
  return {QStringLiteral("Start"),      QStringLiteral("End"),    QStringLiteral("Length"),
          QStringLiteral("Kind"),       QStringLiteral("Loss %"), QStringLiteral("RTT median ms"),
          QStringLiteral("RTT p95 ms"), QStringLiteral("Where")};
}

// lossPct is a percentage already, so it goes to Decimal and not to PercentText.
QStringList SpellCells(const ReportSpell& spell) {
  return {LocalTimeText(spell.spell.beganMs),     LocalTimeText(spell.spell.endedMs),
          ClockDurationText(spell.DurationMs()),  DegradedKindWords(spell.spell.kind),
          Decimal(spell.spell.lossPct, 3),        MillisecondsText(spell.spell.rttMedianUs),
          MillisecondsText(spell.spell.rttP95Us), WhereWords(spell.spell.where)};
}

QString DayText(const QDate& date) { return date.toString(QStringLiteral("ddd yyyy-MM-dd")); }

// Compared to the millisecond, so today's window, which ends at the moment of the report, is not a
// whole day and gets its clock times.
bool IsWholeDay(const ReportDayWindow& window) {
  return window.startMs == LocalMidnight(window.date) &&
         window.endMs == LocalMidnight(window.date.addDays(1));
}

QString DayWindowText(const ReportDayWindow& window) {
  if (IsWholeDay(window)) return DayText(window.date);
  // On a day of 23 or 25 hours a clock time alone may name two moments.
  const bool offsets =
      LocalMidnight(window.date.addDays(1)) - LocalMidnight(window.date) != 24 * 3600 * 1000;
  // A window from 14:10 to midnight on a day of 24 hours reads "14:10:00 to 24:00:00" after the
  // date.
  return DayText(window.date) + u' ' + ClockTextOn(window.date, window.startMs, offsets) +
         QStringLiteral(" to ") + ClockTextOn(window.date, window.endMs, offsets);
}

// Tells a report cut to a span from one over days. Only the first start and the last end matter.
// An end at the moment of the report is not a cut, as any report that includes today ends there.
bool IsSpanReport(const Report& report) {
  if (report.days.isEmpty()) return false;
  const ReportDayWindow& first = report.days.first();
  const ReportDayWindow& last = report.days.last();
  return first.startMs != LocalMidnight(first.date) ||
         (last.endMs != LocalMidnight(last.date.addDays(1)) && last.endMs != report.request.nowMs);
}

// Each wording has its first comma right before the time, and OutageEndWords cuts there, so no
// comma may come earlier. A missing end is tested before the kind of end. A kind other than
// "stopped" or "slept" reads as answered.
QString OutageEndText(const ReportOutage& outage) {
  const QString at = LocalTimeText(outage.endMs);
  if (!outage.outage.endedMs)
    return QStringLiteral("still going on when Halvex was last heard of, ") + at +
           QStringLiteral(" (the run ended without a stop)");
  if (outage.outage.endKind == u"stopped")
    return QStringLiteral("still going on when the run stopped, ") + at;
  if (outage.outage.endKind == u"slept")
    return QStringLiteral("cut off when the computer went to sleep, ") + at;
  return QStringLiteral("answered again, ") + at;
}

// Gives for instance "cut off when the computer went to sleep", short enough for a table cell next
// to the column that has the time.
QString OutageEndWords(const ReportOutage& outage) {
  return OutageEndText(outage).section(u',', 0, 0);
}

// stoppedMs is set in both cases; stopRecorded says whether it is a real stop or just the last
// sign of the run.
QString RunEndText(const HistoryRun& run) {
  return run.stopRecorded ? QStringLiteral("stopped ") + LocalTimeText(run.stoppedMs)
                          : QStringLiteral("last heard of ") + LocalTimeText(run.stoppedMs) +
                                QStringLiteral(" (ended without a stop)");
}

// A span report is named by the ends of its windows, to the second, and any other by the dates
// asked for. It must agree with CountingRules, which asks IsSpanReport too.
QString ReportTitle(const Report& report) {
  if (IsSpanReport(report))
    return QStringLiteral("Halvex report, %1 to %2")
        .arg(LocalTimeText(report.days.first().startMs), LocalTimeText(report.days.last().endMs));
  return QStringLiteral("Halvex report, %1 to %2")
      .arg(report.request.since.toString(Qt::ISODate), report.request.until.toString(Qt::ISODate));
}

// Works from the request alone, so it can name the range when there is no report.
QString RequestRangeText(const ReportRequest& request) {
  if (!request.fromMs && !request.toMs)
    return request.since.toString(Qt::ISODate) + QStringLiteral(" to ") +
           request.until.toString(Qt::ISODate);
  // An end that was not given becomes the lowest or highest number, so the day's edge wins. With
  // midnight at 0, a `fromMs` of 50000 gives 50000, and none gives 0.
  const std::int64_t from =
      std::max(request.fromMs.value_or(INT64_MIN), LocalMidnight(request.since));
  // `until` is itself included, so the range reaches to the midnight after it.
  const std::int64_t to =
      std::min(request.toMs.value_or(INT64_MAX), LocalMidnight(request.until.addDays(1)));
  return LocalTimeText(from) + QStringLiteral(" to ") + LocalTimeText(to);
}

// The time is the request's own, the one the last day is counted up to, not the clock at the time
// of writing.
QString MadeText(const Report& report) {
  return QStringLiteral("Made %1 from the echo history (schema version %2)")
      .arg(LocalTimeText(report.request.nowMs))
      .arg(report.schemaVersion);
}

// Runs are grouped by their finished wording, so whatever is not in the sentence does not part
// them. Three runs, two of them alike, give "2 runs: ...; 1 run: ...". Without runs the result is
// empty.
QString RunSettingsText(const HostReport& host) {
  struct Group {
    QString words;
    int runs = 0;
  };
  QList<Group> groups;
  for (const HistoryRun& run : host.span.runs) {
    // The byte is written as two hex digits, so 10 is 0x0a. Any kind other than "constant" is
    // described as the rotating sequence.
    const QString payload =
        run.payloadKind == u"constant"
            ? QStringLiteral("the constant byte 0x%1").arg(run.payloadByte, 2, 16, QChar(u'0'))
            : QStringLiteral("a rotating byte sequence");
    const QString words = QStringLiteral("interval %1 ms, timeout %2 ms, payload %3 bytes of %4")
                              .arg(run.intervalMs)
                              .arg(run.timeoutMs)
                              .arg(run.payloadBytes)
                              .arg(payload);
    // A search through a list, not a map, so groups stay in the order of their first run.
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const Group& group) { return group.words == words; });
    if (it == groups.end())
      groups.append({words, 1});
    else
      ++it->runs;
  }
  QStringList parts;
  for (const Group& group : groups)
    parts.append(
        QStringLiteral("%1 %2: %3")
            .arg(group.runs)
            .arg(group.runs == 1 ? QStringLiteral("run") : QStringLiteral("runs"), group.words));
  return parts.join(QStringLiteral("; "));
}

// One string per rule, without bullets or line breaks, since each printer adds its own. What is
// said here has to be changed together with the counting it describes.
QStringList CountingRules(const Report& report) {
  QStringList rules;
  // Reads the first and last day without a check, so the report must have at least one day.
  const std::int64_t first = report.days.first().startMs, last = report.days.last().endMs;
  rules << QStringLiteral(
               "Times are local times in %1. A day runs from midnight to midnight, so a day "
               "with a daylight-saving change has 23 or 25 hours.")
               .arg(TimeZoneText(first, last));
  if (IsSpanReport(report))
    rules << QStringLiteral(
                 "This report counts only the span from %1 to %2: each day's row gives the part "
                 "of the day within it, with that part's start and end.")
                 .arg(LocalTimeText(first), LocalTimeText(last));
  // Holds only when the last window was cut at the moment of the report; for days that are over
  // the rule is left out.
  if (last == report.request.nowMs)
    rules << QStringLiteral("The last day counts up to the moment the report was made, %1.")
                 .arg(LocalTimeText(report.request.nowMs));
  QStringList settings;
  // Settings are given per host, since hosts may have been pinged with different ones.
  for (const HostReport& host : report.hosts)
    settings << QStringLiteral("%1: %2").arg(host.host, RunSettingsText(host));
  rules << QStringLiteral(
               "Halvex sends one echo request at a time, waits for its answer up to the run's "
               "timeout, then pauses for the run's interval before the next one. The runs' "
               "settings: ") +
               settings.join(QStringLiteral("; ")) + QChar(u'.');
  rules << QStringLiteral(
      "A failed echo is one that got no answer within the timeout, or for which an error came "
      "back (a host or network unreachable, and the like). Every other echo counted is "
      "answered.");
  // The ends described here are the ones OutageEndText puts into words.
  rules << QStringLiteral(
      "An outage lasts from the moment its first failed echo was sent to the next answered "
      "one, so the time its echoes were waited for is down time; the log's \"Error was started "
      "at\" is written when that echo is judged failed, up to the timeout later, and \"Ping was "
      "OK at\" when the answer comes. One still going on when its run stopped ends there and is "
      "marked as ongoing; so is one of a run that ended without a stop, which ends where the run "
      "was last heard of, not before its last failed echo's timeout ran out; one cut off by the "
      "computer going to sleep ends there.");
  rules << QStringLiteral(
      "Time watched: a run of Halvex was pinging the host and the computer was awake. Time not "
      "watched is \"Halvex not running\" or \"the computer asleep\"; neither ever counts as "
      "downtime.");
  // An outage from 23:50 to 0:20 gives its first day 10 minutes of downtime, one outage and a
  // longest of 30 minutes; the next day has 20 minutes of downtime, no outage and "-". Longest can
  // thus exceed the day's downtime.
  rules << QStringLiteral(
      "Downtime: the outages' time within the day. An outage across midnight is split between "
      "the two days' downtime, and counted and listed once, on the day it began. Longest: the "
      "longest outage counted on the day, whole.");
  // Half a second is where ClockDurationText rounds up: 499 ms shows as 0 seconds, and there is
  // nothing to divide by.
  rules << QStringLiteral(
      "Availability = 1 - downtime / time watched, so time not watched never counts against "
      "the host. Times are counted to the millisecond and given in whole seconds that add up: "
      "a day's time watched, not running and asleep make its length, downtime is part of the "
      "time watched, and availability is worked out from the whole seconds given; a day with "
      "less than half a second watched has none (\"-\"). Loss = failed echoes / echoes sent.");
  // Default values straight from the struct, so the numbers in the rule below follow when the
  // defaults change.
  const DegradedThresholds defaults;
  // The parts named here are the columns of the downtime split, and "not probed" is the wording of
  // WhereWords.
  rules << QStringLiteral(
      "Where the path broke: during an outage Halvex also echoes your router (the gateway) and "
      "the provider's first router once a second each, and watches this computer's link. The "
      "verdict says where the echoes stopped, not why: this computer (its link had no carrier, "
      "no address or no route to the host), your network (your router, which answered before, "
      "stopped answering too), the provider (your router answered throughout, the provider's "
      "first router did not), beyond the provider (the provider's first router answered "
      "throughout, only the host did not), or unknown. A router that answers echoes can still "
      "drop the traffic it forwards, so a verdict names where echoes stopped, never who is to "
      "blame. An outage of one or two echoes may end before a probe is answered: it is "
      "unknown, never a guess; so is one where no hop answered before the outage or the hops "
      "disagreed, and a router that never answers echoes is never taken as a broken own "
      "network. An outage recorded without probing the path (probing off, or history from "
      "before it) is \"not probed\" and counts as unknown. Each day's downtime is split into "
      "these five parts in whole seconds that add up to it; where outages overlap, the time "
      "goes to the one that began first.");
  // In "%2%" the first sign belongs to the place marker and the last is printed, so a limit of 5
  // reads "5%". The values are filled in by number, lowest first, so their order below must match.
  // Plain QString::number drops needless decimals: 3.0 becomes "3".
  rules << QStringLiteral(
               "Degraded: the host answered, but too many echoes were lost or the round trip "
               "stood far above its usual. A spell begins at the first second whose window (the "
               "echoes of the last %1 s) lost at least %2% of its echoes, or had a median round "
               "trip at least %3 times the host's usual median (that of its last 24 hours of "
               "answered echoes, once there are at least 10 minutes of them) and at least %4 ms "
               "above it, or above a fixed limit in milliseconds where one was set instead. It "
               "ends once the window has stayed below every threshold for a whole window, and is "
               "kept only if it lasted at least a window. The thresholds are those each run had; "
               "the history does not keep them, so read them as the defaults given here unless "
               "set otherwise. Its kind is loss, latency or both; its loss and round trips "
               "(median, 95th percentile) are those of its whole length. A spell never counts as "
               "downtime, and an outage within a spell is still an outage. Degraded time is the "
               "spells' time watched within the day: a spell across midnight is split between "
               "the days, one across a time not watched counts only the time watched; a spell "
               "is counted once, on the day it began.")
               .arg(defaults.windowS)
               .arg(QString::number(defaults.lossPct))
               .arg(QString::number(defaults.usualFactor))
               .arg(defaults.usualMarginMs);
  // By this rule, a second with a median of 10 ms and one answer and a second with 20 ms and three
  // answers give a median of 20 ms: half of four is two, and the 10 ms second covers just one.
  rules << QStringLiteral(
      "Round trips come from the per-second figures: median and 95th percentile are those of "
      "the seconds' median round trips, each second weighted by its answered echoes (the "
      "smallest value at or below which half, or 95%, of the answered echoes lie); the maximum "
      "is the longest single round trip. History older than 31 days is kept per minute with "
      "each second's median and answered echoes, and counts the same way (a minute folded by "
      "an earlier Halvex may keep only its own median, and then counts per minute).");
  return rules;
}

}  // namespace halvex
