#include "graph/GraphBuckets.h"

#include <algorithm>
#include <cmath>

namespace halvex {

int GraphView::ColumnOf(std::int64_t ms) const {
  if (toMs <= fromMs || width <= 0) return 0;
  // Exact integer arithmetic: a column's edges never depend on rounding.
  const __int128 offset = ms - fromMs;
  const __int128 scaled = offset * width;
  const __int128 span = toMs - fromMs;
  __int128 column = scaled / span;
  if (scaled < 0 && scaled % span != 0) --column;
  return int(std::clamp<__int128>(column, -1, width));
}

double GraphView::XOf(std::int64_t ms) const {
  if (toMs <= fromMs) return 0;
  return double(ms - fromMs) * width / double(toMs - fromMs);
}

std::int64_t GraphView::ColumnStartMs(int column) const {
  const __int128 span = toMs - fromMs;
  // The first millisecond that ColumnOf puts in `column`.
  const __int128 scaled = span * column;
  return fromMs + std::int64_t((scaled + width - 1) / width);
}

std::int64_t WeightedMedian(QVector<std::pair<std::int64_t, std::int64_t>>& values) {
  if (values.isEmpty()) return -1;
  const std::int64_t first = values.front().second;
  const bool evenWeights = std::all_of(values.cbegin(), values.cend(),
                                       [first](const auto& v) { return v.second == first; });
  const auto byValue = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (evenWeights) {
    // One echo a second: every sample weighs the same, so a selection will do.
    auto middle = values.begin() + (values.size() - 1) / 2;
    std::nth_element(values.begin(), middle, values.end(), byValue);
    return middle->first;
  }
  std::sort(values.begin(), values.end(), byValue);
  std::int64_t total = 0;
  for (const auto& v : values) total += v.second;
  std::int64_t seen = 0;
  for (const auto& v : values) {
    seen += v.second;
    if (2 * seen >= total) return v.first;
  }
  return values.back().first;
}

namespace {

std::int64_t RunEndMs(const HistoryRun& run, std::int64_t nowMs, std::int64_t liveRunId) {
  if (run.id == liveRunId && !run.stopRecorded) return std::max(nowMs, run.startedMs);
  return run.stoppedMs;
}

void AddMerged(QList<GraphUnwatched>& list, Unwatched kind, std::int64_t from, std::int64_t to) {
  if (to <= from) return;
  if (!list.isEmpty() && list.back().kind == kind && list.back().toMs >= from) {
    list.back().toMs = std::max(list.back().toMs, to);
    return;
  }
  list.append({kind, from, to});
}

}  // namespace

QList<GraphUnwatched> UnwatchedTimes(const HistorySpan& span, std::int64_t fromMs,
                                     std::int64_t toMs, std::int64_t nowMs,
                                     std::int64_t liveRunId) {
  const std::int64_t limit = std::min(toMs, nowMs);
  QList<GraphUnwatched> result;
  if (limit <= fromMs) return result;

  // Watched: the union of the runs; what lies between is "not running".
  QVector<GraphInterval> watched;
  for (const HistoryRun& run : span.runs) {
    const std::int64_t end = RunEndMs(run, nowMs, liveRunId);
    if (end > fromMs && run.startedMs < limit) watched.append({run.startedMs, end});
  }
  std::sort(watched.begin(), watched.end(),
            [](const GraphInterval& a, const GraphInterval& b) { return a.fromMs < b.fromMs; });
  QList<GraphUnwatched> notRunning;
  std::int64_t cursor = fromMs;
  for (const GraphInterval& w : watched) {
    if (w.fromMs > cursor)
      AddMerged(notRunning, Unwatched::NotRunning, cursor, std::min(w.fromMs, limit));
    cursor = std::max(cursor, w.toMs);
    if (cursor >= limit) break;
  }
  if (cursor < limit) AddMerged(notRunning, Unwatched::NotRunning, cursor, limit);

  QList<GraphUnwatched> asleep;
  for (const HistoryGap& gap : span.gaps) {
    if (gap.kind != QLatin1String("sleep")) continue;
    AddMerged(asleep, Unwatched::Asleep, std::max(gap.beganMs, fromMs),
              std::min(gap.endedMs, limit));
  }

  // Both lists in time order, merged.
  result.reserve(notRunning.size() + asleep.size());
  std::merge(notRunning.cbegin(), notRunning.cend(), asleep.cbegin(), asleep.cend(),
             std::back_inserter(result),
             [](const GraphUnwatched& a, const GraphUnwatched& b) { return a.fromMs < b.fromMs; });
  return result;
}

namespace {

void ReduceColumns(GraphReduction& r, const HistorySpan& span, std::int64_t nowMs,
                   std::int64_t liveRunId, int firstColumn) {
  QVector<GraphInterval>& times = r.sampleTimes;
  const GraphView& view = r.view;
  const int width = view.width;
  firstColumn = std::clamp(firstColumn, 0, width);
  for (int c = firstColumn; c < width; ++c) {
    r.buckets[c] = GraphBucket{};
    times[c] = {};
  }

  // Samples: the first one ending after the first column's start, by bisection.
  const std::int64_t startMs = firstColumn == 0 ? view.fromMs : view.ColumnStartMs(firstColumn);
  const auto& samples = span.samples;
  auto it = std::partition_point(samples.cbegin(), samples.cend(), [&](const HistorySample& s) {
    return (s.startS + s.spanS) * 1000 <= startMs;
  });
  QVector<std::pair<std::int64_t, std::int64_t>> medians;
  medians.reserve(1024);
  int column = -1;
  const auto finish = [&] {
    if (column < 0) return;
    r.buckets[column].medianUs = WeightedMedian(medians);
    medians.clear();
  };
  // The columns' edges once, then walked along with the ordered samples:
  // no division per sample.
  QVector<std::int64_t> edges(width + 1);
  for (int c = 0; c <= width; ++c) edges[c] = view.ColumnStartMs(c);
  int walk = firstColumn;
  const auto columnOf = [&](std::int64_t ms) {
    if (ms < edges[walk]) walk = std::max(view.ColumnOf(ms), firstColumn);
    while (walk < width && edges[walk + 1] <= ms) ++walk;
    return walk;
  };
  for (; it != samples.cend(); ++it) {
    const std::int64_t sampleMs = it->startS * 1000;
    const std::int64_t endMs = sampleMs + std::int64_t(it->spanS) * 1000;
    if (sampleMs >= view.toMs) break;
    const int c0 = std::max(columnOf(std::max(sampleMs, startMs)), firstColumn);
    if (c0 >= width) break;
    // A sample wider than a column (close up, or folded minutes) fills
    // every column it covers.
    int c1 = c0;
    while (c1 + 1 < width && edges[c1 + 1] < endMs) ++c1;
    if (sampleMs >= startMs) {
      r.buckets[c0].ownSent += it->sent;
      r.buckets[c0].ownFailed += it->failed;
    }
    const std::int64_t answered = std::max<std::int64_t>(1, it->sent - it->failed);
    for (int c = c0; c <= c1; ++c) {
      if (c != column) {
        finish();
        column = c;
        times[c] = {sampleMs, endMs};
      }
      GraphBucket& b = r.buckets[c];
      b.sent += it->sent;
      b.failed += it->failed;
      times[c].toMs = std::max(times[c].toMs, endMs);
      if (it->rttMedianUs) {
        medians.append({*it->rttMedianUs, answered});
        const std::int64_t lo = it->rttMinUs.value_or(*it->rttMedianUs);
        const std::int64_t hi = it->rttMaxUs.value_or(*it->rttMedianUs);
        b.minUs = b.minUs < 0 ? lo : std::min(b.minUs, lo);
        b.maxUs = std::max(b.maxUs, hi);
      }
    }
  }
  finish();

  // Unwatched time: its share of each column it covers.
  r.unwatched = UnwatchedTimes(span, view.fromMs, view.toMs, nowMs, liveRunId);
  QVector<float> asleepShare(width, 0.0f);
  const double columnMs = view.MsPerColumn();
  for (const GraphUnwatched& u : r.unwatched) {
    const int first = std::max(view.ColumnOf(u.fromMs), firstColumn);
    const int last = std::min(view.ColumnOf(u.toMs - 1), width - 1);
    for (int c = first; c <= last; ++c) {
      const std::int64_t c0 = view.ColumnStartMs(c), c1 = view.ColumnStartMs(c + 1);
      const double share = double(std::min(c1, u.toMs) - std::max(c0, u.fromMs)) / columnMs;
      r.buckets[c].unwatchedShare += float(share);
      if (u.kind == Unwatched::Asleep) asleepShare[c] += float(share);
    }
  }
  for (int c = firstColumn; c < width; ++c) {
    GraphBucket& b = r.buckets[c];
    b.unwatchedShare = std::min(b.unwatchedShare, 1.0f);
    b.unwatchedKind =
        2 * asleepShare[c] >= b.unwatchedShare ? Unwatched::Asleep : Unwatched::NotRunning;
    if (b.unwatchedShare == 0) b.unwatchedKind = Unwatched::NotRunning;
  }

  // Outages: first failure to recovery, or to where watching ended.
  r.outages.clear();
  for (const HistoryOutage& o : span.outages) {
    GraphOutage g{o, o.startedMs, 0, !o.endedMs.has_value()};
    if (o.endedMs) {
      g.toMs = *o.endedMs;
    } else {
      g.toMs = nowMs;
      for (const HistoryRun& run : span.runs)
        if (run.id == o.runId) g.toMs = RunEndMs(run, nowMs, liveRunId);
    }
    g.toMs = std::max(g.toMs, g.fromMs);
    if (g.fromMs < view.toMs && g.toMs >= view.fromMs) r.outages.append(g);
  }

  // Degraded spells, as recorded (only ended ones are; a live one still
  // going is the window's to add).
  r.degraded.clear();
  for (const HistoryDegraded& d : span.degraded) {
    GraphDegraded g;
    g.spell = d;
    g.fromMs = d.beganMs;
    g.toMs = std::max(d.endedMs, d.beganMs);
    if (g.fromMs < view.toMs && g.toMs >= view.fromMs) r.degraded.append(g);
  }

  r.clockSteps.clear();
  for (const HistoryGap& gap : span.gaps)
    if (gap.kind == QLatin1String("clock_step") && gap.endedMs >= view.fromMs &&
        gap.endedMs < view.toMs)
      r.clockSteps.append(gap.endedMs);

  // The line: from one column with a round trip to the next, unless watching
  // stopped or echoes failed without an answer in between.
  r.lineBreakAfter.fill(false, width);
  int previous = -1;
  bool failedBetween = false;
  qsizetype u = 0;
  for (int c = 0; c < width; ++c) {
    const GraphBucket& b = r.buckets[c];
    if (!b.HasRoundTrip()) {
      if (b.sent > 0) failedBetween = true;
      continue;
    }
    if (previous >= 0) {
      const std::int64_t from = times[previous].toMs, to = times[c].fromMs;
      while (u < r.unwatched.size() && r.unwatched[u].toMs <= from) ++u;
      bool gap = failedBetween;
      for (qsizetype k = u; !gap && k < r.unwatched.size() && r.unwatched[k].fromMs < to; ++k)
        gap = r.unwatched[k].toMs > from;
      r.lineBreakAfter[previous] = gap;
    }
    previous = c;
    failedBetween = false;
  }
}

}  // namespace

GraphReduction ReduceSpan(const HistorySpan& span, const GraphView& view, std::int64_t nowMs,
                          std::int64_t liveRunId) {
  GraphReduction r;
  r.view = view;
  if (view.width <= 0 || view.toMs <= view.fromMs) {
    r.view.width = 0;
    return r;
  }
  r.buckets.resize(view.width);
  r.sampleTimes.resize(view.width);
  ReduceColumns(r, span, nowMs, liveRunId, 0);
  return r;
}

void ReduceTail(GraphReduction& reduction, const HistorySpan& span, std::int64_t nowMs,
                std::int64_t liveRunId, int firstColumn) {
  if (reduction.view.width <= 0) return;
  ReduceColumns(reduction, span, nowMs, liveRunId, firstColumn);
}

}  // namespace halvex
