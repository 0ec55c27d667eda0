#pragma once
// The Internet checksum (RFC 1071) that every ICMP message carries.

#include <cstddef>
#include <cstdint>

namespace halvex {

// Adds `size` bytes to a running ones' complement sum. Every part but the
// last must have an even size, so that the 16-bit words line up.
// Uses 256-bit vector words where the processor has them.
std::uint64_t AddToChecksum(std::uint64_t sum, const void* data, std::size_t size);
// The same sum in 64-bit words on any processor.
std::uint64_t AddToChecksumPortable(std::uint64_t sum, const void* data, std::size_t size);

// The checksum field for a running sum, in the byte order of the data it
// was summed from: copy it into the message as it is. A message whose sum
// includes a right checksum folds to 0.
std::uint16_t FoldChecksum(std::uint64_t sum);

}  // namespace halvex
