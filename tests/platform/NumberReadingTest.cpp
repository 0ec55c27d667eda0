#include <gtest/gtest.h>

#include <QString>
#include <cmath>

#include "platform/NumberReading.h"

namespace halvex {
namespace {

struct ReadCase {
  const char* text;
  double value;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ReadNumberTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadNumberTest, ReadsTheLeadingNumber) {
  const ReadCase c = GetParam();
  EXPECT_DOUBLE_EQ(ReadNumber(QString::fromUtf8(c.text)), c.value) << '"' << c.text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadNumberTest,
    ::testing::Values(ReadCase{"", 0}, ReadCase{"abc", 0}, ReadCase{"0", 0}, ReadCase{"-20", -20},
                      ReadCase{"0.5", 0.5}, ReadCase{"750ms", 750}, ReadCase{"1 000", 1000},
                      ReadCase{"12 34", 1234}, ReadCase{"\t1\n2", 12}, ReadCase{"+7", 7},
                      ReadCase{".5", 0.5}, ReadCase{"5.", 5}, ReadCase{"1e3", 1000},
                      ReadCase{"1E+2x", 100}, ReadCase{"2e", 2}, ReadCase{"2e-", 2},
                      ReadCase{"&HFF", 255}, ReadCase{"&hff", 255}, ReadCase{"&O17", 15},
                      ReadCase{"&o8", 0}, ReadCase{"&X1", 0}, ReadCase{"-", 0},
                      ReadCase{"1,5", 1}, ReadCase{"3.5.1", 3.5}, ReadCase{"1e-400", 0}));

TEST(ReadNumber, HugeNumbersReadAsInfinity) {
  EXPECT_TRUE(std::isinf(ReadNumber(u"1e400")));
  EXPECT_LT(ReadNumber(u"-1e400"), 0);
  EXPECT_DOUBLE_EQ(ReadNumber(u"99999999999999999999"), 1e20);
}

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
  EXPECT_EQ(RoundHalfEven(2.5), 2);
  EXPECT_EQ(RoundHalfEven(3.5), 4);
  EXPECT_EQ(RoundHalfEven(0.5), 0);
  EXPECT_EQ(RoundHalfEven(0.6), 1);
  EXPECT_EQ(RoundHalfEven(-2.5), -2);
}

TEST(RoundInto, FieldsRejectValuesOutsideTheirWidth) {
  EXPECT_EQ(RoundToInt16(32767.4), std::optional<std::int16_t>(32767));
  EXPECT_EQ(RoundToInt16(32767.5), std::nullopt);
  EXPECT_EQ(RoundToInt16(-32768), std::optional<std::int16_t>(-32768));
  EXPECT_EQ(RoundToUInt8(255), std::optional<std::uint8_t>(255));
  EXPECT_EQ(RoundToUInt8(-0.4), std::optional<std::uint8_t>(0));
  EXPECT_EQ(RoundToUInt8(-1), std::nullopt);
  EXPECT_EQ(RoundToInt32(2147483647.0), std::optional<std::int32_t>(2147483647));
  EXPECT_EQ(RoundToInt32(2147483648.0), std::nullopt);
  EXPECT_EQ(RoundToInt32(std::nan("")), std::nullopt);
}

}  // namespace
}  // namespace halvex
