#include "report/ReportFigures.h"

#include <QDateTime>
#include <QTime>
#include <algorithm>
#include <vector>

namespace halvex {
namespace {

using Interval = std::pair<std::int64_t, std::int64_t>;  // [first, second)
using Intervals = std::vector<Interval>;

// Sorted, disjoint, non-empty intervals covering the same time.
Intervals Union(Intervals parts) {
  std::sort(parts.begin(), parts.end());
  Intervals merged;
  for (const Interval& part : parts) {
    if (part.second <= part.first) continue;
    if (!merged.empty() && part.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, part.second);
    else
      merged.push_back(part);
  }
  return merged;
}

// Both sorted and disjoint.
Intervals Intersect(const Intervals& a, const Intervals& b) {
  Intervals both;
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const std::int64_t first = std::max(a[i].first, b[j].first);
    const std::int64_t last = std::min(a[i].second, b[j].second);
    if (first < last) both.emplace_back(first, last);
    (a[i].second < b[j].second) ? ++i : ++j;
  }
  return both;
}

Intervals Subtract(const Intervals& a, const Intervals& b) {
  Intervals rest;
  std::size_t j = 0;
  for (Interval part : a) {
    while (j < b.size() && b[j].second <= part.first) ++j;
    for (std::size_t k = j; k < b.size() && b[k].first < part.second; ++k) {
      if (b[k].first > part.first) rest.emplace_back(part.first, b[k].first);
      part.first = std::max(part.first, b[k].second);
    }
    if (part.first < part.second) rest.push_back(part);
  }
  return rest;
}

std::int64_t LengthWithin(const Intervals& parts, std::int64_t first, std::int64_t last) {
  std::int64_t length = 0;
  auto it =
      std::lower_bound(parts.begin(), parts.end(), first,
                       [](const Interval& part, std::int64_t at) { return part.second <= at; });
  for (; it != parts.end() && it->first < last; ++it)
    length += std::min(it->second, last) - std::max(it->first, first);
  return length;
}

// A length to the nearest whole second, a half up, as the forms show one.
std::int64_t RoundToSecond(std::int64_t ms) { return (ms + 500) / 1000 * 1000; }

std::int64_t LocalMidnight(QDate date) {
  return QDateTime(date, QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch();
}

using Weighted = QList<std::pair<std::int64_t, std::int64_t>>;

RoundTrips Summarise(Weighted& medians, std::optional<std::int64_t> maxUs) {
  const std::optional<std::int64_t> median = SelectWeightedPercentile(medians, 0.5);
  return {median, SelectWeightedPercentile(medians, 0.95), maxUs};
}

}  // namespace

std::size_t DowntimePart(const OutageWhere& where) {
  const PathVerdict verdict = where.probed ? where.verdict : PathVerdict::Unknown;
  for (std::size_t i = 0; i < kDowntimeParts.size(); ++i)
    if (kDowntimeParts[i] == verdict) return i;
  return kDowntimeParts.size() - 1;
}

std::array<std::int64_t, kDowntimeParts.size()> ShareWholeSeconds(
    const std::array<std::int64_t, kDowntimeParts.size()>& exactMs, std::int64_t totalMs) {
  constexpr std::size_t n = kDowntimeParts.size();
  std::array<std::int64_t, n> shares{};
  std::int64_t given = 0;
  for (std::size_t i = 0; i < n; ++i) {
    shares[i] = exactMs[i] / 1000 * 1000;
    given += shares[i];
  }
  // By remainder, largest first; the earlier part on a tie.
  std::array<std::size_t, n> order{};
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return exactMs[a] % 1000 > exactMs[b] % 1000;
  });
  std::int64_t left = (totalMs - given) / 1000;
  // The day's downtime is rounded as a whole, so it lies within a second of
  // the parts' sum: at most a few seconds to give, or (never seen) to take.
  for (bool moved = true; left != 0 && moved;) {
    moved = false;
    if (left > 0) {
      for (std::size_t i : order)
        if (left > 0 && exactMs[i] > 0) shares[i] += 1000, --left, moved = true;
    } else {
      for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (left < 0 && shares[*it] >= 1000) shares[*it] -= 1000, ++left, moved = true;
    }
  }
  if (left > 0) shares[n - 1] += left * 1000;  // no part had time: unknown
  return shares;
}

std::optional<double> ReportDay::Availability() const {
  if (watchedMs <= 0) return std::nullopt;
  return 1.0 - double(downtimeMs) / double(watchedMs);
}

std::optional<double> ReportDay::LossPercent() const {
  if (sent <= 0) return std::nullopt;
  return double(failed) * 100.0 / double(sent);
}

QList<ReportDayWindow> LocalDayWindows(QDate since, QDate until, std::int64_t fromMs,
                                       std::int64_t toMs, std::int64_t nowMs) {
  QList<ReportDayWindow> windows;
  for (QDate date = since; date.isValid() && date <= until; date = date.addDays(1)) {
    ReportDayWindow window{date, std::max(LocalMidnight(date), fromMs),
                           std::min({LocalMidnight(date.addDays(1)), toMs, nowMs})};
    if (window.startMs < window.endMs) windows.append(window);
  }
  return windows;
}

std::optional<std::int64_t> WeightedPercentile(const Weighted& medianAndWeight, double fraction) {
  std::int64_t total = 0;
  for (const auto& [median, weight] : medianAndWeight) total += weight;
  if (total <= 0) return std::nullopt;
  // The smallest median whose running weight reaches the fraction.
  const double needed = fraction * double(total);
  std::int64_t running = 0;
  for (const auto& [median, weight] : medianAndWeight) {
    running += weight;
    if (weight > 0 && double(running) >= needed) return median;
  }
  return medianAndWeight.back().first;
}

std::optional<std::int64_t> SelectWeightedPercentile(Weighted& medianAndWeight, double fraction) {
  // Only answered echoes count: a median without weight is never the figure.
  const auto counted = std::partition(medianAndWeight.begin(), medianAndWeight.end(),
                                      [](const auto& v) { return v.second > 0; });
  std::int64_t total = 0;
  for (auto it = medianAndWeight.begin(); it != counted; ++it) total += it->second;
  if (total <= 0) return std::nullopt;
  const double needed = fraction * double(total);
  // The figure is the smallest median m with weight(<= m) >= needed. Split
  // the range still in question at a pivot: below it, equal, above it.
  auto first = medianAndWeight.begin(), last = counted;
  std::int64_t below = 0;  // the weight of what lies left of `first`
  while (first != last) {
    const std::int64_t pivot = (first + (last - first) / 2)->first;
    const auto less = std::partition(first, last, [&](const auto& v) { return v.first < pivot; });
    const auto equal = std::partition(less, last, [&](const auto& v) { return v.first == pivot; });
    std::int64_t lessWeight = 0, equalWeight = 0;
    for (auto it = first; it != less; ++it) lessWeight += it->second;
    for (auto it = less; it != equal; ++it) equalWeight += it->second;
    if (lessWeight > 0 && double(below + lessWeight) >= needed) {
      last = less;
    } else if (double(below + lessWeight + equalWeight) >= needed) {
      return pivot;
    } else {
      below += lessWeight + equalWeight;
      first = equal;
    }
  }
  // Not reached for a fraction up to 1: the whole weight reaches any of them.
  return std::max_element(medianAndWeight.begin(), counted)->first;
}

HostReport ComputeHostReport(const QString& host, HistorySpan span,
                             const QList<ReportDayWindow>& days,
                             const QList<EchoTotals>* dayTotals) {
  HostReport report;
  report.host = host;
  if (days.isEmpty()) {
    report.span = std::move(span);
    return report;
  }

  Intervals runs, sleeps;
  for (const HistoryRun& run : span.runs) runs.emplace_back(run.startedMs, run.stoppedMs);
  runs = Union(std::move(runs));
  for (const HistoryGap& gap : span.gaps)
    if (gap.kind == u"sleep") sleeps.emplace_back(gap.beganMs, gap.endedMs);
  // Asleep counts only while a run was there to notice it.
  sleeps = Intersect(Union(std::move(sleeps)), runs);
  const Intervals watched = Subtract(runs, sleeps);

  const auto runOf = [&](std::int64_t runId) -> const HistoryRun* {
    for (const HistoryRun& run : span.runs)
      if (run.id == runId) return &run;
    return nullptr;
  };
  const std::int64_t spanStart = days.first().startMs, spanEnd = days.last().endMs;
  const auto dayIndexAt = [&](std::int64_t ms) -> qsizetype {
    auto it = std::upper_bound(
        days.begin(), days.end(), ms,
        [](std::int64_t at, const ReportDayWindow& day) { return at < day.startMs; });
    if (it == days.begin()) return -1;
    --it;
    return ms < it->endMs ? it - days.begin() : -1;
  };

  for (const ReportDayWindow& window : days) {
    ReportDay day;
    day.window = window;
    report.days.append(day);
  }

  // Counted once: on the day it began, or the first day when it began
  // before; -1 when it began after the last day's counted part.
  const auto countedDay = [&](std::int64_t startMs) -> qsizetype {
    qsizetype day = startMs < spanStart ? 0 : dayIndexAt(startMs);
    if (day < 0) {  // began in a cut-out part of a day: the next counted day
      day = std::upper_bound(
                days.begin(), days.end(), startMs,
                [](std::int64_t at, const ReportDayWindow& d) { return at < d.startMs; }) -
            days.begin();
      if (day >= days.size()) return -1;
    }
    return day;
  };

  // Each outage's time with the part it goes to, in order of start.
  struct Claim {
    std::int64_t startMs, endMs;
    std::size_t part;
  };
  std::vector<Claim> claims;
  for (const HistoryOutage& outage : span.outages) {
    const HistoryRun* run = runOf(outage.runId);
    ReportOutage listed;
    listed.outage = outage;
    listed.address = run ? run->address : QString();
    listed.startMs = outage.startedMs;
    listed.endMs = outage.endedMs.value_or(run ? run->stoppedMs : outage.startedMs);
    listed.ongoing = !outage.endedMs || outage.endKind == u"stopped";
    if (listed.endMs <= spanStart || listed.startMs >= spanEnd) continue;
    claims.push_back({listed.startMs, listed.endMs, DowntimePart(outage.where)});
    const qsizetype day = countedDay(listed.startMs);
    if (day < 0) continue;
    listed.countedOn = days[day].date;
    ReportDay& counted = report.days[day];
    ++counted.outages;
    counted.longestMs = std::max(counted.longestMs, listed.DurationMs());
    report.outages.append(listed);
  }
  // Where outages overlap (two runs of one host), the time goes to the one
  // that began first, so the parts cover the downtime once. Sorted by start,
  // what the earlier ones hold from a start on is one stretch up to the
  // furthest end so far.
  std::stable_sort(claims.begin(), claims.end(),
                   [](const Claim& a, const Claim& b) { return a.startMs < b.startMs; });
  std::array<Intervals, kDowntimeParts.size()> parts;
  std::int64_t claimedTo = INT64_MIN;
  for (const Claim& claim : claims) {
    const std::int64_t from = std::max(claim.startMs, claimedTo);
    if (from < claim.endMs) parts[claim.part].emplace_back(from, claim.endMs);
    claimedTo = std::max(claimedTo, claim.endMs);
  }
  // Downtime only ever where the host was watched.
  Intervals down;
  for (Intervals& part : parts) {
    part = Intersect(Union(std::move(part)), watched);
    down.insert(down.end(), part.begin(), part.end());
  }
  down = Union(std::move(down));

  // Degraded spells: listed whole, counted on the day each began; their
  // time counts only where the host was watched.
  Intervals degraded;
  for (const HistoryDegraded& spell : span.degraded) {
    if (spell.endedMs <= spanStart || spell.beganMs >= spanEnd) continue;
    degraded.emplace_back(spell.beganMs, spell.endedMs);
    const qsizetype day = countedDay(spell.beganMs);
    if (day < 0) continue;
    const HistoryRun* run = runOf(spell.runId);
    report.spells.append({spell, run ? run->address : QString(), days[day].date});
    ++report.days[day].degradedSpells;
  }
  degraded = Intersect(Union(std::move(degraded)), watched);

  // Counted to the millisecond, given in whole seconds that add up: the day
  // is cut into watched, asleep and not running at rounded boundaries, so
  // the three make its rounded length; downtime is the watched time less its
  // rounded time up, so that availability follows from the figures given,
  // and a host that never answered is never up for the moment a run took
  // to send its first echo. Under half a second watched is nothing watched.
  for (ReportDay& day : report.days) {
    const std::int64_t first = day.window.startMs, last = day.window.endMs;
    const std::int64_t covered = LengthWithin(runs, first, last);
    const std::int64_t asleep = LengthWithin(sleeps, first, last);
    const std::int64_t watched = covered - asleep;
    const std::int64_t downtime = LengthWithin(down, first, last);
    day.watchedMs = RoundToSecond(watched);
    day.asleepMs = RoundToSecond(covered) - day.watchedMs;
    day.notRunningMs = RoundToSecond(last - first) - RoundToSecond(covered);
    day.downtimeMs = day.watchedMs - RoundToSecond(watched - downtime);
    std::array<std::int64_t, kDowntimeParts.size()> exact{};
    for (std::size_t i = 0; i < parts.size(); ++i) exact[i] = LengthWithin(parts[i], first, last);
    day.downtimePartMs = ShareWholeSeconds(exact, day.downtimeMs);
    day.degradedMs = RoundToSecond(LengthWithin(degraded, first, last));
  }

  // Echoes and round trips: each bucket on the day of its first second.
  QList<EchoTotals> echoes;
  if (dayTotals && dayTotals->size() == days.size()) {
    echoes = *dayTotals;
  } else {
    echoes.resize(days.size());
    for (const HistorySample& sample : span.samples) {
      const qsizetype index = dayIndexAt(sample.startS * 1000);
      if (index < 0) continue;
      EchoTotals& day = echoes[index];
      day.sent += sample.sent;
      day.failed += sample.failed;
      const std::int64_t answered = sample.sent - sample.failed;
      if (sample.rttMedianUs && answered > 0) day.medians.append({*sample.rttMedianUs, answered});
      if (sample.rttMaxUs) day.maxUs = std::max(day.maxUs.value_or(0), *sample.rttMaxUs);
    }
  }
  Weighted allMedians;
  qsizetype room = 0;
  for (const EchoTotals& day : echoes) room += day.medians.size();
  allMedians.reserve(room);  // a month holds millions: grown once
  std::optional<std::int64_t> allMax;
  for (qsizetype i = 0; i < echoes.size(); ++i) {
    EchoTotals& day = echoes[i];
    report.days[i].sent = day.sent;
    report.days[i].failed = day.failed;
    allMedians.append(day.medians);
    report.days[i].roundTrips = Summarise(day.medians, day.maxUs);
    day.medians = {};  // a month's lists are large: each is let go once used
    if (day.maxUs) allMax = std::max(allMax.value_or(0), *day.maxUs);
  }

  ReportDay& total = report.total;
  total.window = {days.first().date, spanStart, spanEnd};
  for (qsizetype i = 0; i < report.days.size(); ++i) {
    const ReportDay& day = report.days[i];
    total.watchedMs += day.watchedMs;
    total.notRunningMs += day.notRunningMs;
    total.asleepMs += day.asleepMs;
    total.downtimeMs += day.downtimeMs;
    for (std::size_t part = 0; part < day.downtimePartMs.size(); ++part)
      total.downtimePartMs[part] += day.downtimePartMs[part];
    total.degradedMs += day.degradedMs;
    total.degradedSpells += day.degradedSpells;
    total.outages += day.outages;
    total.longestMs = std::max(total.longestMs, day.longestMs);
    total.sent += day.sent;
    total.failed += day.failed;
  }
  total.roundTrips = Summarise(allMedians, allMax);
  report.span = std::move(span);
  return report;
}

}  // namespace halvex
