// A minute's round trips packed into one BLOB: what goes in comes out, in
// the documented bytes, and a BLOB that is cut short or made up is refused
// without a trace in what was read before.
#include <gtest/gtest.h>

#include <limits>

#include "store/MinutePairs.h"

namespace halvex {
namespace {

using Pairs = std::vector<MedianPair>;

QList<MedianPair> Decoded(const QByteArray& blob, bool* ok, std::int64_t* answered) {
  QList<MedianPair> out;
  *answered = 0;
  *ok = DecodeMinutePairs(blob.constData(), int(blob.size()), out, answered);
  return out;
}

struct RoundCase {
  const char* name;
  Pairs in;
  Pairs out;  // what comes back: those with a median of at least 0 and answers
  const char* hex;
};

class MinutePairsRoundTrip : public ::testing::TestWithParam<RoundCase> {};

TEST_P(MinutePairsRoundTrip, WhatIsPackedComesBack) {
  const RoundCase& c = GetParam();
  const QByteArray blob = EncodeMinutePairs(c.in);
  EXPECT_EQ(blob.toHex(), QByteArray(c.hex));
  bool ok = false;
  std::int64_t answered = 0;
  const QList<MedianPair> out = Decoded(blob, &ok, &answered);
  ASSERT_TRUE(ok);
  EXPECT_EQ(out, QList<MedianPair>(c.out.begin(), c.out.end()));
  std::int64_t want = 0;
  for (const auto& [median, weight] : c.out) want += weight;
  EXPECT_EQ(answered, want);
}

constexpr std::int64_t kBig = std::numeric_limits<std::int64_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Cases, MinutePairsRoundTrip,
    ::testing::Values(
        RoundCase{"OnlyFailures", {}, {}, "01"},
        // 20000 us: zigzag 40000 = c0 b8 02; one answer.
        RoundCase{"One", {{20000, 1}}, {{20000, 1}}, "01c0b80201"},
        // In order of median the differences are small: +1 is 02.
        RoundCase{"InOrder",
                  {{100, 2}, {101, 1}, {101, 200}},
                  {{100, 2}, {101, 1}, {101, 200}},
                  "01c80102020100c801"},
        // Down again: -51 is 65.
        RoundCase{"OutOfOrder", {{150, 1}, {99, 3}}, {{150, 1}, {99, 3}}, "01ac02016503"},
        RoundCase{
            "NoAnswersOrNoMedianLeftOut", {{-5, 1}, {7, 0}, {8, 1}, {9, -2}}, {{8, 1}}, "011001"},
        RoundCase{"Extremes",
                  {{0, std::numeric_limits<std::int32_t>::max()}, {kBig, 1}, {0, 1}},
                  {{0, std::numeric_limits<std::int32_t>::max()}, {kBig, 1}, {0, 1}},
                  "0100ffffffff07feffffffffffffffff0101fdffffffffffffffff0101"}),
    [](const auto& info) { return info.param.name; });

TEST(MinutePairsTest, SixtyPairsAreAMinuteAndMoreAreNot) {
  Pairs sixty(kMaxMinutePairs, {5000, 1});
  bool ok = false;
  std::int64_t answered = 0;
  EXPECT_EQ(Decoded(EncodeMinutePairs(sixty), &ok, &answered).size(), 60);
  EXPECT_TRUE(ok);
  sixty.push_back({5000, 1});
  EXPECT_TRUE(Decoded(EncodeMinutePairs(sixty), &ok, &answered).isEmpty());
  EXPECT_FALSE(ok);
}

struct BadCase {
  const char* name;
  QByteArray blob;
};

class MinutePairsRefused : public ::testing::TestWithParam<BadCase> {};

TEST_P(MinutePairsRefused, ADamagedBlobLeavesWhatWasReadAsItWas) {
  const BadCase& c = GetParam();
  QList<MedianPair> out = {{1, 2}, {3, 4}};
  std::int64_t answered = 6;
  EXPECT_FALSE(DecodeMinutePairs(c.blob.isNull() ? nullptr : c.blob.constData(), int(c.blob.size()),
                                 out, &answered));
  EXPECT_EQ(out, (QList<MedianPair>{{1, 2}, {3, 4}}));
  EXPECT_EQ(answered, 6);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MinutePairsRefused,
    ::testing::Values(
        BadCase{"Absent", QByteArray()}, BadCase{"Empty", QByteArray("", 0)},
        BadCase{"AnotherLayout", QByteArray::fromHex("02c0b80201")},
        BadCase{"CutInAMedian", QByteArray::fromHex("01c0b8")},
        BadCase{"NoAnswers", QByteArray::fromHex("01c0b802")},
        BadCase{"CutInAnAnswer", QByteArray::fromHex("01c0b80281")},
        BadCase{"ZeroAnswers", QByteArray::fromHex("01c0b80200")},
        BadCase{"AnswersPastInt32", QByteArray::fromHex("01028080808008")},
        BadCase{"VarintPast64Bits", QByteArray::fromHex("01ffffffffffffffffffff0101")},
        // The second median would be 2^63: below 0 as a signed number.
        BadCase{"MedianWrapsBelowZero", QByteArray::fromHex("01feffffffffffffffff01010201")},
        BadCase{"GoodPairsThenGarbage", QByteArray::fromHex("01c0b80201c0b80201ff")}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace halvex
