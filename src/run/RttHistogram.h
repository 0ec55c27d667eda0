#pragma once
// Round trips counted in buckets of three significant digits: exact to the
// microsecond below 1 ms, then 10 us wide up to 10 ms, 100 us up to 100 ms,
// 1 ms up to 1 s, and so on to 1000 s. A bucket stands for its lower bound,
// so a figure read from it is at most 1% low, and round figures (2 ms,
// 15.3 ms, 300 ms) are exact. Adding is O(1) and a percentile is read by
// walking blocks of buckets, so the degraded spells' windows cost the same
// at one echo a second and at a flood.

#include <cstdint>
#include <optional>
#include <vector>

namespace halvex {

class RttHistogram {
 public:
  static constexpr int kBuckets = 1000 + 6 * 900;  // to 10^9 us

  static int BucketOf(std::int64_t roundTripUs);
  static std::int64_t LowerBound(int bucket);

  void Add(int bucket, std::uint32_t count = 1);
  void Remove(int bucket, std::uint32_t count);
  void Clear();
  std::int64_t Count() const { return count_; }
  // The smallest bucket's bound at which the running count reaches
  // `fraction` of the whole (at an exact half the lower of the two middle
  // values, as the history's medians); empty when nothing is counted.
  std::optional<std::int64_t> Percentile(double fraction) const;

 private:
  static constexpr int kBlock = 64;
  std::vector<std::uint32_t> counts_;  // allocated at the first Add
  std::vector<std::uint32_t> blocks_;  // the sum of each kBlock buckets
  std::int64_t count_ = 0;
};

}  // namespace halvex
