/*
 * Pins how a stored IPv4 address becomes text: bytes in stored order, unpadded decimal, nothing
 * past the fourth byte, and empty text when fewer than four are given.
 */
#include <gtest/gtest.h>

#include "echo/FormatDottedQuad.h"

namespace halvex {
namespace {

QByteArray Bytes(std::initializer_list<unsigned char> values) {
  QByteArray bytes;
  // The cast keeps the bit pattern where char is signed, so 0xC0 must come out as 192, not -64.
  for (unsigned char value : values) bytes.append(static_cast<char>(value));
  return bytes;
}

TEST(FormatDottedQuad, WritesBytesInStoredOrder) {
  EXPECT_EQ(FormatDottedQuad(Bytes({0xC0, 0xA8, 0x01, 0x0A})), QStringLiteral("192.168.1.10"));
  EXPECT_EQ(FormatDottedQuad(Bytes({0x0A, 0x00, 0x00, 0x01})), QStringLiteral("10.0.0.1"));
}

TEST(FormatDottedQuad, ZeroAndTopBytesAreNotPadded) {
  EXPECT_EQ(FormatDottedQuad(Bytes({0, 0, 0, 0})), QStringLiteral("0.0.0.0"));
  EXPECT_EQ(FormatDottedQuad(Bytes({255, 255, 255, 255})), QStringLiteral("255.255.255.255"));
  EXPECT_EQ(FormatDottedQuad(Bytes({1, 20, 0, 255})), QStringLiteral("1.20.0.255"));
}

TEST(FormatDottedQuad, OnlyTheFirstFourBytesCount) {
  EXPECT_EQ(FormatDottedQuad(Bytes({127, 0, 0, 1, 99, 98})), QStringLiteral("127.0.0.1"));
}

TEST(FormatDottedQuad, FewerThanFourBytesGiveEmptyText) {
  EXPECT_EQ(FormatDottedQuad(Bytes({127, 0, 0})), QString());
  // QString compares null and empty as equal, so either would pass here.
  EXPECT_EQ(FormatDottedQuad(QByteArray()), QString());
}

}  // namespace
}  // namespace halvex
