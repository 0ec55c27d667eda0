#include <gtest/gtest.h>

#include <cstring>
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

}  // namespace
}  // namespace halvex
