#pragma once
// The history of one host reduced to one bucket per pixel column: what the
// graph draws, whatever the span. Widget-free, so the window, the PNG and
// the report's pictures share it, and tests read it directly.

#include <QList>
#include <QString>
#include <QVector>
#include <cstdint>

#include "run/DegradedSpell.h"
#include "store/HistoryData.h"

namespace halvex {

// The time shown, [fromMs, toMs), over `width` columns.
struct GraphView {
  std::int64_t fromMs = 0;
  std::int64_t toMs = 0;
  int width = 0;

  double MsPerColumn() const { return double(toMs - fromMs) / width; }
  // The column holding `ms` (may lie outside 0..width-1).
  int ColumnOf(std::int64_t ms) const;
  // The x of `ms` on a plot of `width` columns, fractional.
  double XOf(std::int64_t ms) const;
  std::int64_t ColumnStartMs(int column) const;
};

// Why the graph shows nothing at a time: no run covered it, or the computer
// slept. Neither is ever an outage.
enum class Unwatched { NotRunning, Asleep };

struct GraphBucket {
  // Echoes of the samples the column shows; a sample wider than a column
  // shows in each column it covers.
  std::int64_t sent = 0;
  std::int64_t failed = 0;
  // Echoes of the samples that start in the column: each echo counted once.
  std::int64_t ownSent = 0, ownFailed = 0;
  // Round trips in microseconds; meaningful only when HasRoundTrip().
  std::int64_t minUs = -1, medianUs = -1, maxUs = -1;
  // Share of the column's time nobody watched, 0..1, and the larger reason.
  float unwatchedShare = 0;
  Unwatched unwatchedKind = Unwatched::NotRunning;

  bool HasRoundTrip() const { return medianUs >= 0; }
  // Mostly unwatched: drawn hatched, never with a line or a loss mark.
  bool IsUnwatched() const { return unwatchedShare >= 0.5f; }
  double LossShare() const { return sent > 0 ? double(failed) / double(sent) : 0.0; }
};

struct GraphInterval {
  std::int64_t fromMs = 0, toMs = 0;
};

struct GraphUnwatched {
  Unwatched kind = Unwatched::NotRunning;
  std::int64_t fromMs = 0, toMs = 0;
};

struct GraphOutage {
  HistoryOutage outage;
  std::int64_t fromMs = 0;
  std::int64_t toMs = 0;  // its recovery, or where watching ended while still open
  bool open = false;      // the run never told its end
};

struct GraphDegraded {
  HistoryDegraded spell;  // its figures; for a spell still going only its start
  std::int64_t fromMs = 0;
  std::int64_t toMs = 0;  // its end, or now while it goes on
  bool open = false;      // a live spell not yet ended
  DegradedStart start;    // an open spell's first window, as the run told it
};

struct GraphReduction {
  GraphView view;
  QVector<GraphBucket> buckets;     // one per column
  QList<GraphUnwatched> unwatched;  // in time order, clipped to the view
  QList<GraphOutage> outages;       // touching the view
  QList<GraphDegraded> degraded;    // degraded spells touching the view, in time order
  QList<std::int64_t> clockSteps;   // where a wall-clock step happened (the new clock)
  // Where the line must lift its pen: true between column c and the next
  // column with a round trip when watching stopped or an echo failed
  // without answers in between. Indexed by column.
  QVector<bool> lineBreakAfter;
  // Per column: its first sample's start and its last sample's end.
  QVector<GraphInterval> sampleTimes;
};

// Reduces `span` to the view. `nowMs` ends the watching of a run that has
// not told its stop yet when it is the live run (`liveRunId`); other such
// runs (killed) ended at their last record. Times after `nowMs` are neither
// watched nor unwatched: the future is left blank.
GraphReduction ReduceSpan(const HistorySpan& span, const GraphView& view, std::int64_t nowMs,
                          std::int64_t liveRunId = -1);

// Recomputes only the columns from `firstColumn` on (the live tail), keeping
// the earlier ones: the view must be the reduction's own.
void ReduceTail(GraphReduction& reduction, const HistorySpan& span, std::int64_t nowMs,
                std::int64_t liveRunId, int firstColumn);

// Times not watched within [fromMs, toMs) and before nowMs: gaps between
// runs and sleeps, in time order, adjacent ones of one kind merged.
QList<GraphUnwatched> UnwatchedTimes(const HistorySpan& span, std::int64_t fromMs,
                                     std::int64_t toMs, std::int64_t nowMs, std::int64_t liveRunId);

// The weighted median of `values` (value, weight); -1 when empty. Reorders.
std::int64_t WeightedMedian(QVector<std::pair<std::int64_t, std::int64_t>>& values);

}  // namespace halvex
