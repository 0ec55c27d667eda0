#include "echo/IcmpChecksum.h"

#include <cstring>

namespace halvex {

// Words are summed in the machine's byte order: the ones' complement sum is
// independent of byte order as long as the result is stored the same way,
// and 32-bit steps keep an 8000-byte payload cheap.
std::uint64_t AddToChecksum(std::uint64_t sum, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size >= 4) {
    std::uint32_t word;
    std::memcpy(&word, bytes, 4);
    sum += word;
    bytes += 4;
    size -= 4;
  }
  if (size >= 2) {
    std::uint16_t half;
    std::memcpy(&half, bytes, 2);
    sum += half;
    bytes += 2;
    size -= 2;
  }
  if (size == 1) {
    // The odd last byte is padded with a zero byte after it.
    std::uint16_t half = 0;
    std::memcpy(&half, bytes, 1);
    sum += half;
  }
  return sum;
}

std::uint16_t FoldChecksum(std::uint64_t sum) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

}  // namespace halvex
