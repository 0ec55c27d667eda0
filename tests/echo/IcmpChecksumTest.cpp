#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "echo/IcmpChecksum.h"

namespace halvex {
namespace {

// The checksum field as it would stand in the message.
std::vector<std::uint8_t> StoredChecksum(const std::vector<std::uint8_t>& data) {
  const std::uint16_t checksum = FoldChecksum(AddToChecksum(0, data.data(), data.size()));
  std::vector<std::uint8_t> stored(2);
  std::memcpy(stored.data(), &checksum, 2);
  return stored;
}

// The plain definition: big-endian byte pairs, the odd last byte padded
// with a zero after it, carries folded back in, then the complement.
std::uint16_t BytePairChecksum(const std::uint8_t* data, std::size_t size) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < size; i += 2) {
    sum += static_cast<std::uint32_t>(data[i]) << 8;
    if (i + 1 < size) sum += data[i + 1];
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return static_cast<std::uint16_t>(~sum);
}

using ChecksumSum = std::uint64_t (*)(std::uint64_t, const void*, std::size_t);

// A wide-word sum stored as it would stand in a message, read big-endian.
std::uint16_t WideChecksumAsStored(ChecksumSum add, const std::uint8_t* data, std::size_t size) {
  const std::uint16_t checksum = FoldChecksum(add(0, data, size));
  std::uint8_t stored[2];
  std::memcpy(stored, &checksum, 2);
  return static_cast<std::uint16_t>((stored[0] << 8) | stored[1]);
}

TEST(IcmpChecksum, MatchesTheRfc1071Example) {
  // Sum 0xddf2, so the field holds 0x220d in network order.
  EXPECT_EQ(StoredChecksum({0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7}),
            (std::vector<std::uint8_t>{0x22, 0x0d}));
}

TEST(IcmpChecksum, OddLastByteIsPaddedAfter) {
  // 0x0102 + 0x0300 = 0x0402, complement 0xfbfd.
  EXPECT_EQ(StoredChecksum({0x01, 0x02, 0x03}), (std::vector<std::uint8_t>{0xfb, 0xfd}));
}

TEST(IcmpChecksum, CarriesWrapAround) {
  // 0xffff + 0x0001 folds to 0x0001, complement 0xfffe.
  EXPECT_EQ(StoredChecksum({0xff, 0xff, 0x00, 0x01}), (std::vector<std::uint8_t>{0xff, 0xfe}));
}

TEST(IcmpChecksum, PartsSumLikeTheWholeAndRightMessageFoldsToZero) {
  for (std::size_t size : {1u, 2u, 7u, 8000u}) {
    std::vector<std::uint8_t> message(8 + size);
    message[0] = 8;
    for (std::size_t i = 8; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i * 37);
    std::uint64_t sum = AddToChecksum(0, message.data(), 8);
    sum = AddToChecksum(sum, message.data() + 8, size);
    const std::uint16_t checksum = FoldChecksum(sum);
    std::memcpy(message.data() + 2, &checksum, 2);
    EXPECT_EQ(FoldChecksum(AddToChecksum(0, message.data(), message.size())), 0) << size;
    message[message.size() - 1] ^= 0x10;
    EXPECT_NE(FoldChecksum(AddToChecksum(0, message.data(), message.size())), 0) << size;
  }
}

TEST(IcmpChecksum, WideWordsAgreeWithBytePairsOnEveryLengthAndAlignment) {
  const std::vector<std::size_t> lengths = {0,  1,  2,  3,  7,  8,   15,   16,   17,  31,
                                            32, 33, 63, 64, 65, 127, 1001, 7999, 8000};
  // Random bytes, all-ones bytes (the most carries) and all-zero bytes.
  std::mt19937 random(8000);
  std::vector<std::uint8_t> noise(8000 + 16);
  for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> fills = {
      {"random", noise},
      {"all 0xff", std::vector<std::uint8_t>(noise.size(), 0xFF)},
      {"all zero", std::vector<std::uint8_t>(noise.size(), 0x00)},
  };
  // The vector words where this processor has them, and the 64-bit words
  // that any processor runs.
  const std::pair<const char*, ChecksumSum> sums[] = {{"AddToChecksum", AddToChecksum},
                                                      {"portable", AddToChecksumPortable}};
  for (const auto& [sumName, add] : sums) {
    for (const auto& [fillName, fill] : fills) {
      for (const std::size_t length : lengths) {
        for (const std::size_t offset : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 13u}) {
          SCOPED_TRACE(testing::Message() << sumName << ", " << fillName << ", " << length
                                          << " bytes at offset " << offset);
          const std::uint8_t* start = fill.data() + offset;
          EXPECT_EQ(WideChecksumAsStored(add, start, length), BytePairChecksum(start, length));
        }
      }
    }
  }
}

TEST(IcmpChecksum, EvenPartsSumLikeTheWholeAtAnySplit) {
  std::vector<std::uint8_t> message(8008);
  for (std::size_t i = 0; i < message.size(); ++i)
    message[i] = static_cast<std::uint8_t>(0xFF - (i * 131) % 7);
  const std::uint16_t whole = FoldChecksum(AddToChecksum(0, message.data(), message.size()));
  for (const std::size_t split : {0u, 2u, 8u, 14u, 16u, 4002u, 8006u, 8008u}) {
    std::uint64_t sum = AddToChecksum(0, message.data(), split);
    sum = AddToChecksum(sum, message.data() + split, message.size() - split);
    EXPECT_EQ(FoldChecksum(sum), whole) << split;
  }
}

}  // namespace
}  // namespace halvex
