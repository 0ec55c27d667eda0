#pragma once
// The report's figures: per host and per local day, how long the host was
// watched and how long not (Halvex not running, the computer asleep), the
// outages' downtime, split by where the path broke, the degraded spells'
// time, availability, echoes and round trips; every outage and every spell
// once; every run with its own totals. Plain values from a HistorySpan, no
// drawing, no formatting.

#include <QDate>
#include <QList>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

#include "store/HistoryData.h"

namespace halvex {

// The parts a day's downtime is split into, in the order the report gives
// them: this computer, your network, the provider, beyond the provider,
// unknown. An outage recorded without probing the path counts as unknown.
inline constexpr std::array<PathVerdict, 5> kDowntimeParts = {
    PathVerdict::LocalLink, PathVerdict::OwnNetwork, PathVerdict::Provider,
    PathVerdict::BeyondProvider, PathVerdict::Unknown};
// The part an outage's downtime goes to.
std::size_t DowntimePart(const OutageWhere& where);

// The part of one local day that a report counts: midnight to midnight
// (23 or 25 hours across a daylight-saving change), cut to the report's
// span and to the moment the report was made.
struct ReportDayWindow {
  QDate date;
  std::int64_t startMs = 0;
  std::int64_t endMs = 0;
};

// The local days `since` to `until` (both included), each cut to
// [fromMs, toMs) and to nowMs; days wholly outside are left out.
QList<ReportDayWindow> LocalDayWindows(QDate since, QDate until, std::int64_t fromMs,
                                       std::int64_t toMs, std::int64_t nowMs);

struct RoundTrips {
  std::optional<std::int64_t> medianUs, p95Us, maxUs;
};

struct ReportDay {
  ReportDayWindow window;
  // In whole seconds: watched, not running and asleep add up to the day's
  // length rounded to the second, and downtime is part of watched.
  std::int64_t watchedMs = 0;
  std::int64_t notRunningMs = 0;
  std::int64_t asleepMs = 0;
  std::int64_t downtimeMs = 0;
  // The downtime by where the path broke, in kDowntimeParts' order, in whole
  // seconds that add up to downtimeMs.
  std::array<std::int64_t, kDowntimeParts.size()> downtimePartMs{};
  // The degraded spells' time watched within the day, in whole seconds; it
  // may overlap downtime (an outage within a spell), never adds to it.
  std::int64_t degradedMs = 0;
  int degradedSpells = 0;      // spells counted on this day (the day each began)
  int outages = 0;             // outages counted on this day (the day each began)
  std::int64_t longestMs = 0;  // the longest of them, whole
  std::int64_t sent = 0, failed = 0;
  RoundTrips roundTrips;

  std::int64_t LengthMs() const { return window.endMs - window.startMs; }
  // 1 - downtime / watched; absent when nothing was watched (under half a
  // second, which shows as 0:00:00).
  std::optional<double> Availability() const;
  // failed / sent x 100; absent when nothing was sent.
  std::optional<double> LossPercent() const;
};

struct ReportOutage {
  HistoryOutage outage;
  QString address;           // where its run's echoes went
  std::int64_t startMs = 0;  // when the first failed echo was sent
  std::int64_t endMs = 0;    // the next answered echo, or where it was cut off
  bool ongoing = false;      // still going on when its run stopped or was ended
  QDate countedOn;           // the day it is counted on
  std::int64_t DurationMs() const { return endMs - startMs; }
};

struct ReportSpell {
  HistoryDegraded spell;
  QString address;  // where its run's echoes went
  QDate countedOn;  // the day it is counted on
  std::int64_t DurationMs() const { return spell.endedMs - spell.beganMs; }
};

struct HostReport {
  QString host;
  HistorySpan span;
  QList<ReportDay> days;
  ReportDay total;  // every day together (its window: the first day's start to the last's end)
  QList<ReportOutage> outages;
  QList<ReportSpell> spells;  // the degraded spells that touch the days, whole
};

// `totalMs` (whole seconds) shared among parts whose exact lengths are
// `exactMs`: each part gets its whole seconds, and the seconds left go one
// each to the parts with the largest remainders (the earlier part on a
// tie), so the parts add up to `totalMs`. A part with no time gets none.
std::array<std::int64_t, kDowntimeParts.size()> ShareWholeSeconds(
    const std::array<std::int64_t, kDowntimeParts.size()>& exactMs, std::int64_t totalMs);

// The figures of one host. `span` holds this host's history around the
// days; the report keeps it (for the pictures). The echoes come from
// `dayTotals` (one per day, as the history's reader sums them) when given,
// else from the span's samples.
HostReport ComputeHostReport(const QString& host, HistorySpan span,
                             const QList<ReportDayWindow>& days,
                             const QList<EchoTotals>* dayTotals = nullptr);

// The answered-weighted median or percentile of per-bucket medians: the
// smallest median at or below which at least `fraction` of the answered
// echoes lie. `medianAndWeight` is sorted by median.
std::optional<std::int64_t> WeightedPercentile(
    const QList<std::pair<std::int64_t, std::int64_t>>& medianAndWeight, double fraction);

// The same figure from `medianAndWeight` in any order, found by selection
// instead of a sort (a month holds a row a second); reorders it.
std::optional<std::int64_t> SelectWeightedPercentile(
    QList<std::pair<std::int64_t, std::int64_t>>& medianAndWeight, double fraction);

}  // namespace halvex
