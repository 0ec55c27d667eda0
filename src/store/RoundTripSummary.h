#pragma once
// The round trips of one bucket's answered echoes: minimum, median and
// maximum in microseconds. Up to kExactLimit values are kept as they are and
// the median is exact; past that (flood rates) they go into a histogram of
// logarithmic buckets 1% wide, so the median is within 1% with a fixed,
// small memory, however many echoes a second brings.

#include <cstdint>
#include <optional>
#include <vector>

namespace halvex {

class RoundTripSummary {
 public:
  static constexpr std::size_t kExactLimit = 256;

  void Add(std::int64_t roundTripUs);
  void Clear();

  std::int64_t Count() const { return count_; }
  std::optional<std::int64_t> Min() const;
  std::optional<std::int64_t> Max() const;
  // The middle value; for an even count the mean of the two middle ones.
  std::optional<std::int64_t> Median() const;

 private:
  std::int64_t ValueAtRank(std::int64_t rank) const;
  void MoveToHistogram();

  std::int64_t count_ = 0;
  std::int64_t min_ = 0, max_ = 0;
  mutable std::vector<std::int64_t> exact_;  // sorted lazily for the median
  std::vector<std::uint32_t> histogram_;     // empty until kExactLimit is passed
};

}  // namespace halvex
