#include "headless/RunMetrics.h"

#include <algorithm>

#include "echo/EchoReply.h"

namespace halvex {

FailureKind FailureKindOf(std::int32_t status) {
  switch (status) {
    case IpStatus::ReqTimedOut:
      return FailureKind::Timeout;
    // Destination unreachable: the net, the host, the protocol or the port,
    // from a router's ICMP error or the kernel's own verdict.
    case IpStatus::DestNetUnreachable:
    case IpStatus::DestHostUnreachable:
    case IpStatus::DestProtUnreachable:
    case IpStatus::DestPortUnreachable:
      return FailureKind::Unreachable;
    default:
      return FailureKind::Other;
  }
}

void RunMetrics::RunStarted(const RunStart& start) {
  RunCounts fresh;
  fresh.started = true;
  fresh.host = start.hostText.toStdString();
  fresh.address = start.address.toStdString();
  fresh.runStartMs = start.started.toMSecsSinceEpoch();
  const std::lock_guard lock(mutex_);
  counts_ = std::move(fresh);
  outageStartMs_ = 0;
}

void RunMetrics::EchoCounted(const EchoOutcome& echo) {
  const std::lock_guard lock(mutex_);
  ++counts_.sent;
  if (echo.status != IpStatus::Success) {
    ++counts_.failed[static_cast<std::size_t>(FailureKindOf(echo.status))];
    return;
  }
  ++counts_.answered;
  const std::int64_t us = std::max<std::int64_t>(echo.roundTripUs, 0);
  int bucket = 0;
  while (bucket < kRoundTripBuckets && us > RoundTripBucketUs(bucket)) ++bucket;
  ++counts_.roundTrips[static_cast<std::size_t>(bucket)];
  counts_.roundTripSumUs += us;
}

void RunMetrics::OutageStarted(const OutageStart& outage) {
  const std::lock_guard lock(mutex_);
  ++counts_.outages;
  counts_.hostUp = false;
  outageStartMs_ = outage.started.toMSecsSinceEpoch();
}

void RunMetrics::OutageEnded(const OutageEnd& end) {
  const std::int64_t endMs = end.ended.toMSecsSinceEpoch();
  const std::lock_guard lock(mutex_);
  // A wall clock set back inside the outage must not take time away.
  counts_.outageMs += std::max<std::int64_t>(endMs - outageStartMs_, 0);
  counts_.hostUp = true;
  counts_.lastOutageEndMs = endMs;
  const auto where = static_cast<std::size_t>(end.where.verdict);
  if (where < counts_.outagesEndedWhere.size()) ++counts_.outagesEndedWhere[where];
}

void RunMetrics::DegradedBegan(const DegradedStart&) {
  const std::lock_guard lock(mutex_);
  counts_.degraded = true;
}

void RunMetrics::DegradedEnded(const DegradedSpell& spell) {
  const std::lock_guard lock(mutex_);
  counts_.degraded = false;
  // One too short to keep was no spell.
  if (spell.kept) counts_.degradedMs += std::max<std::int64_t>(spell.began.msecsTo(spell.ended), 0);
}

RunCounts RunMetrics::Counts() const {
  const std::lock_guard lock(mutex_);
  return counts_;
}

}  // namespace halvex
