#pragma once
// The round trips of one minute's sample rows as the report weighs them:
// per row, its median and its answered echoes, packed into one BLOB of the
// minutes table (column median_pairs), so that a day's percentiles come from
// 1,440 rows instead of 86,400.
//
// Layout: a first byte 0x01 (the layout's number), then per row in the order
// of its seconds two LEB128 varints (7 bits a byte, lowest first, the high
// bit set on every byte but a number's last): the median in microseconds
// less the previous row's (the first less 0), zigzag-coded (0, -1, 1, -2 ...
// as 0, 1, 2, 3 ...), then the answered echoes. Only rows with a median of
// at least 0 and at least one answered echo are in it; a minute of nothing
// but failures is the one byte 0x01.

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <utility>
#include <vector>

namespace halvex {

using MedianPair = std::pair<std::int64_t, std::int64_t>;  // median (us), answered echoes

inline constexpr unsigned char kMinutePairsLayout = 0x01;

// A minute holds at most this many rows (one per second).
inline constexpr std::size_t kMaxMinutePairs = 60;

// The BLOB of `pairs` in their order; those with a median below 0 or no
// answered echo are left out.
QByteArray EncodeMinutePairs(const std::vector<MedianPair>& pairs);

// Appends the pairs of a BLOB to `out` and adds their answered echoes to
// *answered. False, with `out` and *answered as they were, when the BLOB is
// absent, of another layout, cut short, or holds more than kMaxMinutePairs
// pairs or a value out of range.
bool DecodeMinutePairs(const void* data, int size, QList<MedianPair>& out, std::int64_t* answered);

}  // namespace halvex
