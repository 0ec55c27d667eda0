/*
 * Checks two steps in turning text into numbers: reading a double from the start of a text, and
 * rounding a double into an integer. Two parameterised suites feed tables of texts to ReadNumber,
 * one with short texts and one with digit runs hundreds of characters long, and compare the result
 * with the expected double. Plain tests cover infinities, the ties of RoundHalfEven and the range
 * checks of the RoundTo functions, which answer with an empty optional when the rounded value does
 * not fit. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <QString>
#include <cmath>
#include <ostream>
#include <string>

#include "platform/NumberReading.h"

namespace halvex {
namespace {

struct ReadCase {
  const char* text;
  double value;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReadCase. Without it a parameter would be printed as raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ReadNumberTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadNumberTest, ReadsTheLeadingNumber) {
  const ReadCase c = GetParam();
  EXPECT_DOUBLE_EQ(ReadNumber(QString::fromUtf8(c.text)), c.value) << '"' << c.text << '"';
}

// Blanks, tabs and line ends between digits are skipped, so "\t1\n2" gives 12, while a comma or a
// second point ends the number. An exponent without digits is dropped ("2e-" is 2), and "&o8"
// gives 0 because 8 is no octal digit.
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
  // Twenty nines exceed the range of a 64-bit integer, so the digits cannot pass through one; the
  // nearest double is 1e20.
  EXPECT_DOUBLE_EQ(ReadNumber(u"99999999999999999999"), 1e20);
}

// Texts whose digits alone are too many for a double: the value, not the look
// of the text, decides between 0 and an infinity.
struct LongTextCase {
  std::string text;
  double value;
};

void PrintTo(const LongTextCase& c, std::ostream* os) {
  *os << '"' << c.text.substr(0, 24) << "...\" (" << c.text.size() << " characters)";
}

class ReadLongNumberTest : public ::testing::TestWithParam<LongTextCase> {};

TEST_P(ReadLongNumberTest, JudgesByTheRealValue) {
  const LongTextCase& c = GetParam();
  const double read = ReadNumber(QString::fromStdString(c.text));
  // EXPECT_DOUBLE_EQ accepts neighbours a few steps apart and would take the largest double for
  // infinity, so infinities are compared exactly.
  if (std::isinf(c.value))
    EXPECT_EQ(read, c.value);
  else
    EXPECT_DOUBLE_EQ(read, c.value);
}

std::string Zeros(std::size_t n) { return std::string(n, '0'); }

// The position of the digits and the exponent have to be added up before judging: "1", 400 zeros
// and "e-398" is 10^(400-398) = 100, and 25 after 400 decimal zeros with "e403" is 25 *
// 10^(403-402) = 250. The last three exponents overflow a 64-bit integer, yet a zero mantissa must
// still give 0. The result -0.0 passes as 0.0, since the two compare equal.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadLongNumberTest,
    ::testing::Values(
        // about 1e-324, below the smallest double
        LongTextCase{"0." + Zeros(323) + "1", 0.0},
        LongTextCase{"-0." + Zeros(323) + "1", 0.0},
        LongTextCase{"0." + Zeros(400) + "9" + Zeros(20), 0.0},
        // about 1e309, above the largest double, though its exponent is negative
        LongTextCase{"1" + Zeros(310) + "e-1", HUGE_VAL},
        LongTextCase{"-1" + Zeros(310) + "e-1", -HUGE_VAL},
        LongTextCase{"1" + Zeros(400) + "e-91", HUGE_VAL},
        LongTextCase{"1" + Zeros(400) + "." + Zeros(30) + "e-91", HUGE_VAL},
        // out of range in neither direction: the digit runs cancel out
        LongTextCase{"1" + Zeros(400) + "e-398", 100.0},
        LongTextCase{"1" + Zeros(400) + "." + Zeros(30) + "e-92", 1e308},
        LongTextCase{"0." + Zeros(400) + "25e403", 250.0},
        LongTextCase{"0." + Zeros(323) + "1e330", 1e6},
        // long digit runs that are plainly too small or too large
        LongTextCase{"0." + Zeros(10) + "1e-400", 0.0},
        LongTextCase{"9" + Zeros(320), HUGE_VAL},
        LongTextCase{"0" + Zeros(500) + ".5", 0.5},
        LongTextCase{Zeros(500) + "e999999999999999999999", 0.0},
        LongTextCase{"1e-99999999999999999999999", 0.0},
        LongTextCase{"1e+99999999999999999999999", HUGE_VAL}));

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
  EXPECT_EQ(RoundHalfEven(2.5), 2);
  EXPECT_EQ(RoundHalfEven(3.5), 4);
  EXPECT_EQ(RoundHalfEven(0.5), 0);
  EXPECT_EQ(RoundHalfEven(0.6), 1);
  EXPECT_EQ(RoundHalfEven(-2.5), -2);
}

// Rounding comes before the range check: 32767.4 becomes 32767 and fits, 32767.5 goes to the even
// 32768 and does not, and -0.4 becomes 0, which an unsigned field takes. NaN compares false with
// both limits, so it has to be turned away on purpose.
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
