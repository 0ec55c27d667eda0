// Minimum, median and maximum of a second's round trips: exact for the
// counts one echo a second brings, within 1% at flood rates.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "store/RoundTripSummary.h"

namespace halvex {
namespace {

TEST(RoundTripSummaryTest, NothingAnsweredHasNoFigures) {
  RoundTripSummary s;
  EXPECT_FALSE(s.Min().has_value());
  EXPECT_FALSE(s.Median().has_value());
  EXPECT_FALSE(s.Max().has_value());
}

TEST(RoundTripSummaryTest, SmallCountsGiveTheExactMedian) {
  RoundTripSummary s;
  for (std::int64_t us : {9000, 1000, 5000}) s.Add(us);
  EXPECT_EQ(s.Min(), 1000);
  EXPECT_EQ(s.Median(), 5000);
  EXPECT_EQ(s.Max(), 9000);
  s.Add(7000);  // even count: the mean of the two middle ones
  EXPECT_EQ(s.Median(), 6000);
  s.Clear();
  s.Add(0);
  EXPECT_EQ(s.Median(), 0);
  EXPECT_EQ(s.Count(), 1);
}

// Distributions a flood meets: narrow, wide, two humps (a path that flips).
TEST(RoundTripSummaryTest, FloodCountsGiveTheMedianWithinOnePercent) {
  std::mt19937_64 random(25);
  const std::vector<std::function<std::int64_t()>> kinds = {
      [&] { return 40 + static_cast<std::int64_t>(random() % 20); },
      [&] {
        return static_cast<std::int64_t>(
            std::exp(std::uniform_real_distribution(3.0, 15.0)(random)));
      },
      [&] {
        return random() % 2 ? 800 + static_cast<std::int64_t>(random() % 50)
                            : 30000 + static_cast<std::int64_t>(random() % 900);
      },
  };
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    for (int count : {257, 1000, 20001, 50000}) {
      SCOPED_TRACE(testing::Message() << "kind " << k << ", " << count << " echoes");
      RoundTripSummary s;
      std::vector<std::int64_t> values;
      for (int i = 0; i < count; ++i) {
        values.push_back(kinds[k]());
        s.Add(values.back());
      }
      std::sort(values.begin(), values.end());
      const double exact = (values[(values.size() - 1) / 2] + values[values.size() / 2]) / 2.0;
      EXPECT_NEAR(static_cast<double>(*s.Median()), exact, exact * 0.01 + 0.5);
      EXPECT_EQ(s.Min(), values.front());
      EXPECT_EQ(s.Max(), values.back());
    }
  }
}

}  // namespace
}  // namespace halvex
