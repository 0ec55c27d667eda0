#pragma once
// A degraded spell: a stretch in which the host answered, but too many echoes
// were lost or the round trip stood far above its usual. The run tells a
// spell's start and its end through its events; the thresholds are the
// user's.

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

#include "run/OutageWhere.h"

namespace halvex {

struct DegradedThresholds {
  bool enabled = true;
  double lossPct = 5.0;       // loss of at least this share of the window's echoes
  std::int32_t windowS = 60;  // 10 to 600
  // A fixed round-trip limit in milliseconds in place of the relative one.
  std::optional<std::int32_t> fixedRttMs;
  // The relative limit: the window's median at least this many times the
  // usual median and at least this far above it.
  double usualFactor = 3.0;
  std::int32_t usualMarginMs = 50;
};

enum class DegradedKind { Loss, Latency, Both };

// "loss", "latency", "both": the history's and the CSV's tokens.
QString DegradedKindToken(DegradedKind kind);
std::optional<DegradedKind> DegradedKindFromToken(const QString& token);

// The first second whose window crossed a threshold.
struct DegradedStart {
  QDateTime began;
  DegradedKind kind = DegradedKind::Loss;
  double windowLossPct = 0;                      // the window's loss then
  std::optional<std::int64_t> windowMedianUs;    // and its median round trip
  std::optional<std::int64_t> usualMedianUs;     // the host's usual, when known
};

// A spell as it ended. `kept` is false for one that lasted less than a
// window: it is told so that its start's notice can be taken back, and is
// never recorded.
struct DegradedSpell {
  QDateTime began;
  QDateTime ended;
  bool kept = true;
  DegradedKind kind = DegradedKind::Loss;  // `Both` when both kinds were crossed in it
  std::int32_t sent = 0;
  std::int32_t failed = 0;
  double lossPct = 0;
  std::optional<std::int64_t> rttMedianUs, rttP95Us;
  double worstLossPct = 0;                      // the worst window's loss
  std::optional<std::int64_t> worstMedianUs;    // the worst window's median
  OutageWhere where;  // probed == false when the hops were not probed in it
};

}  // namespace halvex
