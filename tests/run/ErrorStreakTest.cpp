#include <gtest/gtest.h>

#include <QString>

#include "run/ErrorStreak.h"

namespace halvex {
namespace {

// Feeds n failures and counts what they asked for.
struct Tally {
  int errorStarts = 0;
  int alerts = 0;
  int firstTooMany = 0;  // the failure number at which too-many was first set
};

Tally Fail(ErrorStreak& streak, int n) {
  Tally t;
  for (int i = 1; i <= n; ++i) {
    const FailedEchoActions a = OnFailedEcho(streak);
    t.errorStarts += a.writeErrorStart;
    t.alerts += a.alertDue;
    if (a.tooManyErrors && t.firstTooMany == 0) t.firstTooMany = i;
  }
  return t;
}

struct StreakCase {
  int failures;
  int alerts;
  int firstTooMany;
};

class StreakTest : public ::testing::TestWithParam<StreakCase> {};

TEST_P(StreakTest, OneStartOneAlertAtTheTenthTooManyFromTheEleventh) {
  ErrorStreak streak;
  const Tally t = Fail(streak, GetParam().failures);
  EXPECT_EQ(t.errorStarts, 1);
  EXPECT_EQ(t.alerts, GetParam().alerts);
  EXPECT_EQ(t.firstTooMany, GetParam().firstTooMany);
  EXPECT_TRUE(streak.InErrorStreak);
  EXPECT_EQ(streak.StreakLength, GetParam().failures);

  const GoodEchoActions good = OnGoodEcho(streak);
  EXPECT_TRUE(good.writeRecovery);
  EXPECT_EQ(good.endedStreakLength, GetParam().failures);
  EXPECT_FALSE(streak.InErrorStreak);
}

INSTANTIATE_TEST_SUITE_P(Cases, StreakTest,
                         ::testing::Values(StreakCase{1, 0, 0}, StreakCase{9, 0, 0},
                                           StreakCase{10, 1, 0}, StreakCase{11, 1, 11},
                                           StreakCase{25, 1, 11}));

TEST(ErrorStreak, GoodEchoWithoutStreakAsksForNothing) {
  ErrorStreak streak;
  EXPECT_FALSE(OnGoodEcho(streak).writeRecovery);
}

TEST(ErrorStreak, EveryNewStreakCanAlertAgain) {
  ErrorStreak streak;
  EXPECT_EQ(Fail(streak, 12).alerts, 1);
  OnGoodEcho(streak);
  const Tally second = Fail(streak, 10);
  EXPECT_EQ(second.errorStarts, 1);
  EXPECT_EQ(second.alerts, 1);
  EXPECT_EQ(streak.StreakLength, 10);
}

TEST(ErrorStreak, LengthStopsAtItsSixteenBitCeiling) {
  ErrorStreak streak;
  Fail(streak, 32767);
  EXPECT_EQ(streak.StreakLength, 32767);
  const FailedEchoActions more = OnFailedEcho(streak);
  EXPECT_TRUE(more.tooManyErrors);
  EXPECT_FALSE(more.alertDue);
  EXPECT_EQ(streak.StreakLength, 32767);
  EXPECT_EQ(OnGoodEcho(streak).endedStreakLength, 32767);
}

TEST(AlertCommandLine, IsBuiltByteForByte) {
  EXPECT_EQ(AlertCommandLine("bob", "10.0.0.1"),
            "net send bob There was more than  10 continuous Errors while Halvex to 10.0.0.1");
  EXPECT_EQ(AlertCommandLine("", "127.0.0.1"),
            "net send  There was more than  10 continuous Errors while Halvex to 127.0.0.1");
}

}  // namespace
}  // namespace halvex
