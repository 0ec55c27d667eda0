#include "store/RoundTripSummary.h"

#include <algorithm>
#include <cmath>

namespace halvex {

namespace {

// Bucket b holds [kGrowth^(b-1), kGrowth^b) microseconds, bucket 0 anything
// below 1 us. Reporting a bucket's geometric middle puts any value within
// half a bucket, 0.5%, of the truth. 2,100 buckets reach past 20 minutes.
constexpr double kGrowth = 1.01;
constexpr std::size_t kBuckets = 2100;
const double kLogGrowth = std::log(kGrowth);

std::size_t BucketOf(std::int64_t us) {
  if (us < 1) return 0;
  const auto b =
      static_cast<std::size_t>(std::floor(std::log(static_cast<double>(us)) / kLogGrowth)) + 1;
  return std::min(b, kBuckets - 1);
}

std::int64_t MiddleOf(std::size_t bucket) {
  if (bucket == 0) return 0;
  return std::llround(std::pow(kGrowth, static_cast<double>(bucket) - 0.5));
}

}  // namespace

void RoundTripSummary::Add(std::int64_t roundTripUs) {
  if (count_ == 0 || roundTripUs < min_) min_ = roundTripUs;
  if (count_ == 0 || roundTripUs > max_) max_ = roundTripUs;
  ++count_;
  if (histogram_.empty()) {
    exact_.push_back(roundTripUs);
    if (exact_.size() > kExactLimit) MoveToHistogram();
  } else {
    ++histogram_[BucketOf(roundTripUs)];
  }
}

void RoundTripSummary::MoveToHistogram() {
  histogram_.assign(kBuckets, 0);
  for (std::int64_t us : exact_) ++histogram_[BucketOf(us)];
  exact_.clear();
}

void RoundTripSummary::Clear() {
  count_ = 0;
  exact_.clear();
  histogram_.clear();  // keeps its capacity: a flood's next second needs it again
}

std::optional<std::int64_t> RoundTripSummary::Min() const {
  if (count_ == 0) return std::nullopt;
  return min_;
}

std::optional<std::int64_t> RoundTripSummary::Max() const {
  if (count_ == 0) return std::nullopt;
  return max_;
}

std::int64_t RoundTripSummary::ValueAtRank(std::int64_t rank) const {
  if (histogram_.empty()) return exact_[static_cast<std::size_t>(rank)];
  std::int64_t seen = 0;
  for (std::size_t b = 0; b < histogram_.size(); ++b) {
    seen += histogram_[b];
    if (seen > rank) return std::clamp(MiddleOf(b), min_, max_);
  }
  return max_;
}

std::optional<std::int64_t> RoundTripSummary::Median() const {
  if (count_ == 0) return std::nullopt;
  if (histogram_.empty()) std::sort(exact_.begin(), exact_.end());
  const std::int64_t low = ValueAtRank((count_ - 1) / 2);
  const std::int64_t high = ValueAtRank(count_ / 2);
  return (low + high) / 2;
}

}  // namespace halvex
