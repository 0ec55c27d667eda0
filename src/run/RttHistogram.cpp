#include "run/RttHistogram.h"

#include <algorithm>
#include <cmath>

namespace halvex {

int RttHistogram::BucketOf(std::int64_t us) {
  if (us < 1000) return us < 0 ? 0 : static_cast<int>(us);
  int bucket = 1000;
  std::int64_t decade = 1000;  // [decade, 10 x decade) in 900 steps of decade / 100
  for (int k = 0; k < 6; ++k, decade *= 10, bucket += 900) {
    if (us < decade * 10) return bucket + static_cast<int>(us / (decade / 100) - 100);
  }
  return kBuckets - 1;
}

std::int64_t RttHistogram::LowerBound(int bucket) {
  if (bucket < 1000) return bucket;
  const int decadeIndex = (bucket - 1000) / 900;
  std::int64_t step = 10;  // decade / 100 for the decade from 1000 us
  for (int k = 0; k < decadeIndex; ++k) step *= 10;
  return step * (100 + (bucket - 1000) % 900);
}

void RttHistogram::Add(int bucket, std::uint32_t count) {
  if (counts_.empty()) {
    counts_.assign(kBuckets, 0);
    blocks_.assign((kBuckets + kBlock - 1) / kBlock, 0);
  }
  counts_[static_cast<std::size_t>(bucket)] += count;
  blocks_[static_cast<std::size_t>(bucket / kBlock)] += count;
  count_ += count;
}

void RttHistogram::Remove(int bucket, std::uint32_t count) {
  if (counts_.empty()) return;
  counts_[static_cast<std::size_t>(bucket)] -= count;
  blocks_[static_cast<std::size_t>(bucket / kBlock)] -= count;
  count_ -= count;
}

void RttHistogram::Clear() {
  if (count_ == 0) return;
  std::fill(counts_.begin(), counts_.end(), 0);
  std::fill(blocks_.begin(), blocks_.end(), 0);
  count_ = 0;
}

std::optional<std::int64_t> RttHistogram::Percentile(double fraction) const {
  if (count_ <= 0) return std::nullopt;
  // The rank (1-based) of the value asked for: the smallest one whose
  // running count reaches the fraction.
  const auto rank = std::max<std::int64_t>(
      1, static_cast<std::int64_t>(std::ceil(fraction * double(count_) - 1e-9)));
  std::int64_t running = 0;
  std::size_t block = 0;
  while (block < blocks_.size() && running + blocks_[block] < rank) running += blocks_[block++];
  for (std::size_t bucket = block * kBlock; bucket < counts_.size(); ++bucket) {
    running += counts_[bucket];
    if (running >= rank) return LowerBound(static_cast<int>(bucket));
  }
  return LowerBound(kBuckets - 1);
}

}  // namespace halvex
