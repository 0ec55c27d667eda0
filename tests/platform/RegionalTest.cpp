/*
 * Checks how dates, times and fixed-point numbers are written under regional settings, and how
 * those settings are read from the C locale. Most tests pass a Regional by value to the Format
 * functions, either the default one or a German-like one, so they do not depend on the machine's
 * locale. The last test switches the process-wide C locale and has to put it back for the tests
 * after it.
 */
#include <gtest/gtest.h>

#include <QString>
#include <clocale>
#include <string>

#include "platform/Regional.h"
#include "support/Regionals.h"

namespace halvex {
namespace {

// Day, month, hour, minute and second are different single digits, so a lost leading zero or two
// swapped fields show in the output.
const QDateTime kWhen(QDate(2026, 3, 7), QTime(9, 5, 4));

Regional GermanLike() { return test::GermanLikeRegional(); }

// The order day, month, two-digit year stays the same under both settings and only the separators
// change, unlike the short date, which follows its own format.
TEST(Regional, LogStampUsesTheRegionalSeparators) {
  EXPECT_EQ(FormatLogStamp(kWhen, Regional{}), "07/03/26 09:05:04");
  EXPECT_EQ(FormatLogStamp(kWhen, GermanLike()), "07.03.26 09:05:04");
}

TEST(Regional, ShortDateAndLongTimeFollowTheirFormats) {
  EXPECT_EQ(FormatShortDate(kWhen, Regional{}), "03/07/26");
  EXPECT_EQ(FormatLongTime(kWhen, Regional{}), "09:05:04");
  EXPECT_EQ(FormatShortDate(kWhen, GermanLike()), "07.03.2026");
}

TEST(Regional, FixedDecimalsWithLeadingZeroGroupingAndSign) {
  const Regional c;
  EXPECT_EQ(FormatFixed(0.5, 4, c), "0.5000");
  EXPECT_EQ(FormatFixed(100, 4, c), "100.0000");
  EXPECT_EQ(FormatFixed(2.0 / 3.0 * 100, 4, c), "66.6667");
  EXPECT_EQ(FormatFixed(-8, 3, c), "-8.000");
  // A negative value that rounds to zero loses its sign.
  EXPECT_EQ(FormatFixed(-0.0001, 3, c), "0.000");
  EXPECT_EQ(FormatFixed(1234567.891, 3, c), "1234567.891");
  EXPECT_EQ(FormatFixed(1234567.891, 3, GermanLike()), "1.234.567,891");
  EXPECT_EQ(FormatFixed(999, 1, GermanLike()), "999,0");
  Regional indian = c;
  indian.groupSeparator = ",";
  // Group sizes counted from the right, as in the C library's lconv, with the last one repeating:
  // 12345678 splits into 678, 45, 23 and 1.
  indian.grouping = QByteArray("\x03\x02", 2);
  EXPECT_EQ(FormatFixed(12345678, 0, indian), "1,23,45,678");
}

TEST(Regional, FixedRoundsExactTiesAwayFromZero) {
  // Ties only where the binary value is exactly half-way; a value stored a
  // hair below or above the tie rounds to its nearer neighbour.
  const struct {
    double value;
    int decimals;
    const char* out;
  } cases[] = {
      {0.78125, 4, "0.7813"},   {3.90625, 4, "3.9063"}, {0.125, 2, "0.13"},
      {2.5, 0, "3"},            {0.5, 0, "1"},          {-0.125, 2, "-0.13"},
      {-2.5, 0, "-3"},          {99.5, 0, "100"},       {9.96875, 3, "9.969"},
      {999.9999, 3, "1000.000"}, {2.675, 2, "2.67"},    {1.005, 2, "1.00"},
      {0.15, 1, "0.1"},         {0.35, 1, "0.3"},       {0.45, 1, "0.5"},
      {0.0625, 3, "0.063"},     {-0.0005, 3, "-0.001"},
  };
  // printf in glibc sends exact ties to the even digit and would give "0.12" for 0.125 and "2" for
  // 2.5, so these rows tell the two rules apart.
  for (const auto& c : cases)
    EXPECT_EQ(FormatFixed(c.value, c.decimals, Regional{}).toStdString(), c.out)
        << c.value << " to " << c.decimals << " decimals";
  // Rounding adds a digit here, so the groups must be counted on the rounded 1000, not on 999.
  EXPECT_EQ(FormatFixed(999.5, 0, GermanLike()), "1.000");
}

TEST(Regional, ReadFromTheCLocale) {
  // Copied into a string because a later setlocale call may overwrite the buffer it returns.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "C");
  const Regional c = Regional::FromCLocale();
  EXPECT_EQ(c.dateSeparator, u'/');
  EXPECT_EQ(c.timeSeparator, u':');
  EXPECT_EQ(c.decimalSeparator, u'.');
  EXPECT_TRUE(c.groupSeparator.isEmpty());
  // Gives null and leaves the locale alone where the German one is not installed; the German
  // checks are then skipped.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8")) {
    const Regional de = Regional::FromCLocale();
    EXPECT_EQ(de.dateSeparator, u'.');
    EXPECT_EQ(de.timeSeparator, u':');
    EXPECT_EQ(de.decimalSeparator, u',');
    EXPECT_EQ(de.groupSeparator, ".");
    EXPECT_EQ(FormatShortDate(kWhen, de), "07.03.2026");
    EXPECT_EQ(FormatFixed(33.33333, 4, de), "33,3333");
  }
  std::setlocale(LC_ALL, previous.c_str());
}

}  // namespace
}  // namespace halvex
