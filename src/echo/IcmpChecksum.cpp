#include "echo/IcmpChecksum.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define HALVEX_CHECKSUM_AVX2 1
#endif

namespace halvex {

namespace {

// Ones' complement addition on 64 bits: the carry out of the top wraps
// around to the bottom, which keeps the sum right modulo 0xFFFF.
std::uint64_t AddWithEndAroundCarry(std::uint64_t sum, std::uint64_t addend) {
  sum += addend;
  return sum + (sum < addend ? 1 : 0);
}

}  // namespace

// Words are summed in the machine's byte order: the ones' complement sum is
// independent of byte order as long as the result is stored the same way.
// An 8000-byte payload is summed in 64-bit loads split into 32-bit halves,
// over four independent accumulators: no carry can be lost (each half adds
// less than 2^32, so 2^31 loads fit in 64 bits) and the additions do not
// wait on each other.
std::uint64_t AddToChecksumPortable(std::uint64_t sum, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::uint64_t lanes[4] = {0, 0, 0, 0};
  while (size >= 16) {
    std::uint64_t words[2];
    std::memcpy(words, bytes, 16);
    lanes[0] += words[0] & 0xFFFFFFFFu;
    lanes[1] += words[0] >> 32;
    lanes[2] += words[1] & 0xFFFFFFFFu;
    lanes[3] += words[1] >> 32;
    bytes += 16;
    size -= 16;
  }
  std::uint64_t tail = 0;
  while (size >= 4) {
    std::uint32_t word;
    std::memcpy(&word, bytes, 4);
    tail += word;
    bytes += 4;
    size -= 4;
  }
  if (size >= 2) {
    std::uint16_t half;
    std::memcpy(&half, bytes, 2);
    tail += half;
    bytes += 2;
    size -= 2;
  }
  if (size == 1) {
    // The odd last byte is padded with a zero byte after it.
    std::uint16_t half = 0;
    std::memcpy(&half, bytes, 1);
    tail += half;
  }
  sum = AddWithEndAroundCarry(sum, lanes[0] + lanes[1]);
  sum = AddWithEndAroundCarry(sum, lanes[2] + lanes[3]);
  return AddWithEndAroundCarry(sum, tail);
}

#ifdef HALVEX_CHECKSUM_AVX2
namespace {

// The same split of 32-bit words into 64-bit lanes, 32 bytes a step: eight
// lanes in two registers, widened by interleaving with zeros.
__attribute__((target("avx2"))) std::uint64_t AddToChecksumAvx2(std::uint64_t sum,
                                                                 const void* data,
                                                                 std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  const __m256i zero = _mm256_setzero_si256();
  __m256i low = zero;
  __m256i high = zero;
  while (size >= 32) {
    const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    low = _mm256_add_epi64(low, _mm256_unpacklo_epi32(words, zero));
    high = _mm256_add_epi64(high, _mm256_unpackhi_epi32(words, zero));
    bytes += 32;
    size -= 32;
  }
  alignas(32) std::uint64_t lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), low);
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes + 4), high);
  for (const std::uint64_t lane : lanes) sum = AddWithEndAroundCarry(sum, lane);
  return AddToChecksumPortable(sum, bytes, size);
}

// Asked once, at the first sum; the explicit init makes the answer right
// even for a sum taken while static objects are still being built.
bool HasAvx2() {
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  return has;
}

}  // namespace
#endif

std::uint64_t AddToChecksum(std::uint64_t sum, const void* data, std::size_t size) {
#ifdef HALVEX_CHECKSUM_AVX2
  if (HasAvx2()) return AddToChecksumAvx2(sum, data, size);
#endif
  return AddToChecksumPortable(sum, data, size);
}

std::uint16_t FoldChecksum(std::uint64_t sum) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

}  // namespace halvex
