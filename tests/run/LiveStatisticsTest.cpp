#include <gtest/gtest.h>

#include "run/LiveStatistics.h"
#include "support/Regionals.h"

namespace halvex {
namespace {

Regional German() { return test::GermanLikeRegional(); }

TEST(FailureRate, FourDecimalsAndPercent) {
  const Regional c;
  EXPECT_EQ(FailureRateText(1, 2, c), QStringLiteral("33.3333%"));
  EXPECT_EQ(FailureRateText(5, 0, c), QStringLiteral("100.0000%"));
  EXPECT_EQ(FailureRateText(0, 7, c), QStringLiteral("0.0000%"));
  EXPECT_EQ(FailureRateText(2, 46, c), QStringLiteral("4.1667%"));
  EXPECT_EQ(FailureRateText(1, 2, German()), QStringLiteral("33,3333%"));
}

TEST(FailureRate, ExactTiesRoundAwayFromZero) {
  const Regional c;
  EXPECT_EQ(FailureRateText(1, 127, c), QStringLiteral("0.7813%"));  // 0.78125 exactly
  EXPECT_EQ(FailureRateText(5, 123, c), QStringLiteral("3.9063%"));  // 3.90625 exactly
  EXPECT_EQ(FailureRateText(1, 127, German()), QStringLiteral("0,7813%"));
}

TEST(FailureRate, NothingCountedLeavesTheBoxAlone) {
  EXPECT_EQ(FailureRateText(0, 0, Regional{}), std::nullopt);
}

TEST(BitRate, PayloadMegabitsSinceThePreviousTick) {
  const Regional c;
  EXPECT_EQ(BitRateText(125, 0, 8000, c), QStringLiteral("8.000Mbps"));
  EXPECT_EQ(BitRateText(40, 40, 8000, c), QStringLiteral("0.000Mbps"));
  EXPECT_EQ(BitRateText(0, 125, 8000, c), QStringLiteral("-8.000Mbps"));
  EXPECT_EQ(BitRateText(1, 0, 1, c), QStringLiteral("0.000Mbps"));
  EXPECT_EQ(BitRateText(20000, 0, 8000, German()), QStringLiteral("1.280,000Mbps"));
}

}  // namespace
}  // namespace halvex
