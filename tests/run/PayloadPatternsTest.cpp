#include <gtest/gtest.h>

#include <QString>

#include "run/PayloadPatterns.h"

namespace halvex {
namespace {

struct HexCase {
  const char* text;
  int value;
};

void PrintTo(const HexCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ParseHexByteTest : public ::testing::TestWithParam<HexCase> {};

TEST_P(ParseHexByteTest, ReadsTheFirstTwoCharacters) {
  EXPECT_EQ(ParseHexByte(QString::fromLatin1(GetParam().text)), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseHexByteTest,
                         ::testing::Values(HexCase{"FF", 255}, HexCase{"ff", 255}, HexCase{"F", 15},
                                           HexCase{"", 0}, HexCase{"00", 0}, HexCase{"0", 0},
                                           HexCase{"G", 0}, HexCase{"ZZ", 0}, HexCase{" F", 0},
                                           HexCase{"F ", 0}, HexCase{"1FF", 31}, HexCase{"a0", 160},
                                           HexCase{"01", 1}, HexCase{"7f", 127}));

TEST(PayloadPatterns, SequenceEntriesHoldTheirOwnByteValue) {
  PatternTableType table;
  BuildSequenceEntries(table, 3);
  EXPECT_TRUE(table[0].isEmpty());
  EXPECT_EQ(table[1], QByteArray("\x01\x01\x01", 3));
  EXPECT_EQ(table[255], QByteArray("\xff\xff\xff", 3));
  BuildSequenceEntries(table, 1);
  EXPECT_EQ(table[200], QByteArray(1, char(200)));
}

TEST(PayloadPatterns, ConstantPayloadIsEmptyBeforeAnyPacketSize) {
  EXPECT_TRUE(ConstantPayload(0xFF, 0).isEmpty());
  EXPECT_EQ(ConstantPayload(0, 8000), QByteArray(8000, '\0'));
}

TEST(PayloadPatterns, TidyUpKeepsTwoUpperCaseCharacters) {
  EXPECT_EQ(TidiedPayloadText("ff"), "FF");
  EXPECT_EQ(TidiedPayloadText("1FF"), "1F");
  EXPECT_EQ(TidiedPayloadText("f"), "F");
  EXPECT_EQ(TidiedPayloadText(""), "");
}

TEST(PayloadPatterns, SequenceIndexSkipsZero) {
  EXPECT_EQ(NextPatternIndex(1), 2);
  EXPECT_EQ(NextPatternIndex(254), 255);
  EXPECT_EQ(NextPatternIndex(255), 1);
}

}  // namespace
}  // namespace halvex
