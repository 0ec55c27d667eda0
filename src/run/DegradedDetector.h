#pragma once
// Finds degraded spells in a run's counted echoes: stretches in which too
// many echoes were lost, or the round trip stood far above the host's
// usual, over a sliding window of whole seconds.
//
// The rules, exactly:
// - An echo belongs to the second in which the run judged it (as the
//   history's per-second rows count it). A second is judged when the first
//   echo of a later second comes, or the run stops; its window is it and the
//   W - 1 seconds before it (W = windowS).
// - No window is judged until the run has watched a whole window: from the
//   first echo's second, and again after each sleep, clock step or change
//   of the thresholds.
// - A window crosses the loss threshold when failed x 100 >= lossPct x sent;
//   the latency threshold when the median round trip of its answered echoes
//   is at least fixedRttMs, or (without a fixed limit) at least usualFactor
//   times the usual median and at least usualMarginMs above it.
// - The usual median is the median of the host's answered echoes of the
//   last 24 hours, kept per minute (each minute's median, weighted by its
//   answers) from this run and from the seed the caller gives; it is known
//   once those minutes hold at least 10 minutes of seconds with answers.
// - A spell begins at the start of the first second whose window crosses.
//   It ends at the end of the last second whose window crossed, once W
//   further seconds have not crossed; a sleep, a clock step, a change of
//   the thresholds or the run's stop ends it at once at that same point (no
//   later than the gap's start or the stop). It is kept when it lasted at
//   least one window; one that did not is told with kept false.
// - Its figures are those of the echoes judged within it (from its first
//   second to its last crossing second); the worst window is taken over the
//   windows of those seconds. Round trips read to three significant digits.
// Outages stay outages: a spell changes no count and writes nothing to the
// log.

#include <QDateTime>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "run/DegradedSpell.h"
#include "run/RttHistogram.h"
#include "run/RunEvents.h"

namespace halvex {

// A stretch of the host's answered echoes for the usual median: typically
// one minute of the history (its median and how many echoes it rests on).
struct UsualStretch {
  std::int64_t startMs = 0;     // when it began, ms since 1970 UTC
  std::int64_t medianUs = 0;    // the median round trip of its answered echoes
  std::int32_t answered = 0;    // its answered echoes: the median's weight
  std::int32_t seconds = 0;     // its seconds with at least one answer
};

class DegradedDetector {
 public:
  // Spells are told to `tell` (not owned).
  explicit DegradedDetector(RunListener& tell) : tell_(tell) {}

  // A run begins at `started`: everything of the last run is forgotten, the
  // seed too.
  void Start(const DegradedThresholds& thresholds, const QDateTime& started);
  // The host's history before this run (replaces an earlier seed). Stretches
  // older than 24 hours are not used.
  void SeedUsual(std::vector<UsualStretch> stretches);
  // New thresholds during a run: an open spell ends as at a gap, and the
  // window starts again.
  void SetThresholds(const DegradedThresholds& thresholds);

  void Echo(const EchoOutcome& echo);
  void Gap(const WatchGapSeen& gap);
  // The run stops at `stopped`: the last second is judged and an open spell
  // ends with the run.
  void Stop(const QDateTime& stopped);

  bool InSpell() const { return spell_.has_value(); }
  std::optional<std::int64_t> UsualMedianUs() const { return usualUs_; }

 private:
  struct Entry {
    std::uint16_t bucket;
    std::uint32_t count;
  };
  struct Second {
    std::int64_t index = 0;
    std::int32_t sent = 0;
    std::int32_t failed = 0;
    std::vector<Entry> roundTrips;
  };
  struct WindowFigures {
    double lossPct = 0;
    std::optional<std::int64_t> medianUs;
    bool loss = false;
    bool latency = false;
  };
  struct Spell {
    std::int64_t first = 0;  // its first second
    std::int64_t last = 0;   // its last crossing second
    bool loss = false, latency = false;
    std::int64_t sent = 0, failed = 0;
    RttHistogram roundTrips;
    double worstLossPct = 0;
    std::optional<std::int64_t> worstMedianUs;
    // The windows after `last`, taken in when a later one crosses.
    double pendingLossPct = 0;
    std::optional<std::int64_t> pendingMedianUs;
  };

  void Restart();
  void CloseSecondsBefore(std::int64_t second);
  void CloseSecond();
  WindowFigures Judge() const;
  void TakeIn(Spell& spell, const Second& second);
  void EndSpell(std::int64_t limitMs);
  void FinishMinute();
  void ReckonUsual(std::int64_t nowMs);

  RunListener& tell_;
  DegradedThresholds thresholds_;
  bool running_ = false;
  std::int64_t startedMs_ = 0;

  // The window: a ring of its closed seconds, their sums, the open second.
  std::vector<Second> ring_;
  std::int64_t windowSent_ = 0, windowFailed_ = 0;
  RttHistogram window_;
  std::optional<std::int64_t> open_;      // the second being counted
  std::int64_t watchedSince_ = 0;         // the first second of this watch
  Second openSecond_;
  std::vector<std::uint32_t> openCounts_;  // per bucket, for the open second
  std::vector<std::uint16_t> openTouched_;

  std::optional<Spell> spell_;

  // The usual: this run's minutes and the seed.
  std::optional<std::int64_t> minute_;
  RttHistogram minuteTrips_;
  std::int32_t minuteSeconds_ = 0;
  std::deque<UsualStretch> ownMinutes_;
  std::vector<UsualStretch> seed_;
  std::optional<std::int64_t> usualUs_;
};

}  // namespace halvex
