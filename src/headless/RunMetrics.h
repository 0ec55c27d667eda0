#pragma once
// The run's figures for Prometheus: a listener of the run's events, the
// same events the log, the history and standard error hear, so the counts
// are the footer's and nothing is counted twice. The events arrive on the
// run's thread; the metrics server reads a copy from its own thread, so a
// scrape holds the lock only for that copy and never delays an echo.

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

#include "run/RunEvents.h"

namespace halvex {

// The round trip histogram's upper bounds: 50 us doubling twenty times,
// to 26.2144 s (the smokeping-style probers' layout), then +Inf.
constexpr int kRoundTripBuckets = 20;
constexpr std::int64_t kFirstBucketUs = 50;
constexpr std::int64_t RoundTripBucketUs(int index) { return kFirstBucketUs << index; }

// How a failed echo is counted: its status code's kind.
enum class FailureKind { Timeout, Unreachable, Other };
FailureKind FailureKindOf(std::int32_t status);

struct RunCounts {
  bool started = false;
  std::string host;     // as given, UTF-8
  std::string address;  // where the echoes go
  std::int64_t runStartMs = 0;
  std::uint64_t sent = 0;
  std::uint64_t answered = 0;
  std::array<std::uint64_t, 3> failed{};  // by FailureKind
  // Answered echoes whose round trip is at most each bound and above the
  // one before; the last element counts those above the largest bound.
  std::array<std::uint64_t, kRoundTripBuckets + 1> roundTrips{};
  std::int64_t roundTripSumUs = 0;
  std::uint64_t outages = 0;  // begun
  // Ended, by where the path broke (indexed by PathVerdict).
  std::array<std::uint64_t, 5> outagesEndedWhere{};
  std::int64_t outageMs = 0;  // of the outages that ended
  bool hostUp = true;
  std::int64_t lastOutageEndMs = 0;  // 0: none ended yet
  bool degraded = false;             // from a spell's start until its end is told
  std::int64_t degradedMs = 0;       // the kept spells' time
};

class RunMetrics final : public RunListener {
 public:
  void RunStarted(const RunStart& start) override;
  void EchoCounted(const EchoOutcome& echo) override;
  void OutageStarted(const OutageStart& outage) override;
  void OutageEnded(const OutageEnd& end) override;
  void DegradedBegan(const DegradedStart& start) override;
  void DegradedEnded(const DegradedSpell& spell) override;

  // A copy of the figures as they are now; safe from any thread.
  RunCounts Counts() const;

 private:
  mutable std::mutex mutex_;
  RunCounts counts_;
  std::int64_t outageStartMs_ = 0;
};

}  // namespace halvex
