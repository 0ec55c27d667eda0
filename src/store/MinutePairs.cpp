#include "store/MinutePairs.h"

#include <limits>

namespace halvex {

namespace {

void PutVarint(QByteArray& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.append(static_cast<char>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  out.append(static_cast<char>(value));
}

// Reads one varint at *at, moving past it; false when it runs past `end` or
// beyond 64 bits.
inline bool GetVarint(const unsigned char*& at, const unsigned char* end, std::uint64_t* value) {
  std::uint64_t result = 0;
  for (int shift = 0; shift < 64 && at != end; shift += 7) {
    const unsigned char byte = *at++;
    result |= std::uint64_t(byte & 0x7f) << shift;
    if (!(byte & 0x80)) {
      *value = result;
      return true;
    }
  }
  return false;
}

}  // namespace

QByteArray EncodeMinutePairs(const std::vector<MedianPair>& pairs) {
  QByteArray out;
  out.reserve(1 + 4 * qsizetype(pairs.size()));
  out.append(static_cast<char>(kMinutePairsLayout));
  std::int64_t previous = 0;
  for (const auto& [median, answered] : pairs) {
    if (median < 0 || answered <= 0) continue;
    // Both are at least 0, so the difference cannot overflow.
    const std::int64_t delta = median - previous;
    PutVarint(out, (std::uint64_t(delta) << 1) ^ std::uint64_t(delta >> 63));
    PutVarint(out, std::uint64_t(answered));
    previous = median;
  }
  return out;
}

bool DecodeMinutePairs(const void* data, int size, QList<MedianPair>& out, std::int64_t* answered) {
  if (!data || size < 1) return false;
  const auto* at = static_cast<const unsigned char*>(data);
  const unsigned char* end = at + size;
  if (*at++ != kMinutePairsLayout) return false;
  const qsizetype before = out.size();
  std::int64_t previous = 0, weights = 0;
  std::size_t count = 0;
  while (at != end) {
    std::uint64_t zigzag = 0, weight = 0;
    if (++count > kMaxMinutePairs || !GetVarint(at, end, &zigzag) || !GetVarint(at, end, &weight) ||
        weight == 0 || weight > std::uint64_t(std::numeric_limits<std::int32_t>::max())) {
      out.resize(before);
      return false;
    }
    // Unsigned, so that a damaged delta wraps instead of overflowing.
    const std::uint64_t delta = (zigzag >> 1) ^ (~(zigzag & 1) + 1);
    const auto median = static_cast<std::int64_t>(std::uint64_t(previous) + delta);
    if (median < 0) {
      out.resize(before);
      return false;
    }
    out.append({median, std::int64_t(weight)});
    weights += std::int64_t(weight);
    previous = median;
  }
  *answered += weights;
  return true;
}

}  // namespace halvex
