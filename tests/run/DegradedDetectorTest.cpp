// Scripted echoes through the degraded-spell detector: when a spell begins
// and ends, and its figures, to the second and the echo.
#include <gtest/gtest.h>

#include <functional>

#include "run/DegradedDetector.h"
#include "run/RttHistogram.h"
#include "log/QtPrinters.h"

namespace halvex {
namespace {

struct Heard final : RunListener {
  QList<DegradedStart> began;
  QList<DegradedSpell> ended;
  void DegradedBegan(const DegradedStart& s) override { began.append(s); }
  void DegradedEnded(const DegradedSpell& s) override { ended.append(s); }
};

// One stretch of a script: `seconds` seconds of `perSecond` echoes each,
// spread evenly in the second; `failing` of each second's echoes fail (the
// first ones); the others answer after `roundTripUs(second)`.
struct Stretch {
  int seconds = 0;
  int perSecond = 1;
  int failing = 0;
  std::function<std::int64_t(std::int64_t second)> roundTripUs;
};

std::function<std::int64_t(std::int64_t)> Steady(std::int64_t us) {
  return [us](std::int64_t) { return us; };
}

struct ExpectedSpell {
  std::int64_t beganS = 0, endedS = 0;  // seconds from the script's start
  std::int64_t endedExtraMs = 0;        // ended past endedS (a stop inside a second)
  bool kept = true;
  DegradedKind kind = DegradedKind::Loss;
  std::int32_t sent = 0, failed = 0;
  std::optional<std::int64_t> medianUs, p95Us;
  double worstLossPct = 0;
  std::optional<std::int64_t> worstMedianUs;
};

struct Case {
  const char* name;
  QDateTime start;  // second 0 of the script
  DegradedThresholds thresholds;
  std::vector<UsualStretch> seed;  // given once the run started
  // The script: stretches, and a sleep (from-to, seconds from the start)
  // told before the stretch of that index.
  std::vector<Stretch> script;
  int sleepBeforeStretch = -1;
  std::int64_t sleepFromS = 0, sleepToS = 0;
  std::int64_t stopMs = 0;  // from the start
  std::vector<ExpectedSpell> spells;
  std::vector<std::int64_t> beganS;  // every start told, kept or not
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const QDateTime kMorning(QDate(2026, 12, 18), QTime(10, 0, 0), Qt::UTC);
// Local midnight: the detector goes by instants, so a spell runs across it
// as across any other second.
const QDateTime kBeforeMidnight(QDate(2026, 12, 18), QTime(23, 58, 0));

DegradedThresholds Window(int seconds) {
  DegradedThresholds t;
  t.windowS = seconds;
  return t;
}

DegradedThresholds LossAt(double pct) {
  DegradedThresholds t;
  t.lossPct = pct;
  return t;
}

// A day of 10 ms before the run: 3600 answers over an hour of seconds.
std::vector<UsualStretch> TenMsUsual(const QDateTime& start) {
  return {UsualStretch{start.toMSecsSinceEpoch() - 3'600'000, 10'000, 3600, 3600}};
}

// 10 ms rising by 0.1 ms a second from second 0; from second 700 back at 10 ms.
std::int64_t RisingThenBack(std::int64_t second) {
  return second < 700 ? 10'000 + 100 * second : 10'000;
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  // Exactly 5% lost, steadily: the threshold is "at least", so 5.01% keeps
  // it below and 5.0% crosses it from the first whole window.
  cases.push_back({"SteadyLossJustBelow", kMorning, LossAt(5.01), {},
                   {{300, 20, 1, Steady(15'000)}, {200, 20, 0, Steady(15'000)}}, -1, 0, 0,
                   500'500, {}, {}});
  cases.push_back({"SteadyLossAtThreshold", kMorning, LossAt(5.0), {},
                   {{300, 20, 1, Steady(15'000)}, {200, 20, 0, Steady(15'000)}}, -1, 0, 0,
                   500'500,
                   // Seconds 59..299: 241 x 20 echoes, one failed in each.
                   {{59, 300, 0, true, DegradedKind::Loss, 4820, 241, 15'000, 15'000, 5.0,
                     15'000}},
                   {59}});
  // Ten failures in a row at one echo a second: windows with at least 3 of
  // them cross, from second 102 to second 166.
  cases.push_back({"BurstOfTen", kMorning, {}, {},
                   {{100, 1, 0, Steady(20'000)}, {10, 1, 1, Steady(20'000)},
                    {200, 1, 0, Steady(20'000)}},
                   -1, 0, 0, 310'500,
                   {{102, 167, 0, true, DegradedKind::Loss, 65, 8, 20'000, 20'000,
                     100.0 * 10 / 60, 20'000}},
                   {102}});
  // Three in a row cross for 58 s only: told, not kept.
  cases.push_back({"BurstOfThreeIsTooShort", kMorning, {}, {},
                   {{100, 1, 0, Steady(20'000)}, {3, 1, 1, Steady(20'000)},
                    {200, 1, 0, Steady(20'000)}},
                   -1, 0, 0, 303'500,
                   {{102, 160, 0, false, DegradedKind::Loss, 58, 1, 20'000, 20'000, 5.0,
                     20'000}},
                   {102}});
  // Rising 0.1 ms a second over a usual of 10 ms: the window's median
  // (the value of second s - 30) reaches 60 ms (3 x 10 ms is less than
  // 10 ms + 50 ms) at second 530; back to 10 ms at second 700, the median
  // is low once 30 low seconds are in the window (second 729).
  {
    Case c{"LatencyRisingSlowly", kMorning, {}, TenMsUsual(kMorning),
           {{800, 1, 0, RisingThenBack}}, -1, 0, 0, 800'500, {}, {530}};
    // 199 echoes: 29 of 10 ms, then 63 ms to 79.9 ms by 0.1 ms.
    c.spells = {{530, 729, 0, true, DegradedKind::Latency, 199, 0, 70'000, 79'000, 0, 76'900}};
    cases.push_back(c);
  }
  // One echo of 2 s among 10 ms ones moves no median.
  {
    Case c{"LatencySpikeOfOneEcho", kMorning, {}, TenMsUsual(kMorning),
           {{150, 1, 0, Steady(10'000)}, {1, 1, 0, Steady(2'000'000)},
            {150, 1, 0, Steady(10'000)}},
           -1, 0, 0, 301'500, {}, {}};
    cases.push_back(c);
  }
  // The same with a fixed limit of 1 s: still one echo, still no spell.
  {
    DegradedThresholds fixed;
    fixed.fixedRttMs = 1000;
    cases.push_back({"LatencySpikeUnderAFixedLimit", kMorning, fixed, {},
                     {{150, 1, 0, Steady(10'000)}, {1, 1, 0, Steady(2'000'000)},
                      {150, 1, 0, Steady(10'000)}},
                     -1, 0, 0, 301'500, {}, {}});
  }
  // 10% lost from 23:59:00 to 00:00:59 local time.
  cases.push_back({"AcrossMidnight", kBeforeMidnight, {}, {},
                   {{60, 10, 0, Steady(25'000)}, {120, 10, 1, Steady(25'000)},
                    {200, 10, 0, Steady(25'000)}},
                   -1, 0, 0, 380'500,
                   // 23:59:29 to 00:01:30: 121 seconds of 10 echoes, 91 of
                   // them with a failure.
                   {{89, 210, 0, true, DegradedKind::Loss, 1210, 91, 25'000, 25'000, 10.0,
                     25'000}},
                   {89}});
  // 10% lost throughout; the computer sleeps from second 150 to 3600. The
  // spell ends at the sleep, the window starts again at waking, and the
  // loss after it is a spell of its own.
  cases.push_back({"AcrossASleep", kMorning, {}, {},
                   {{150, 10, 1, Steady(30'000)}, {120, 10, 1, Steady(30'000)},
                    {200, 10, 0, Steady(30'000)}},
                   1, 150, 3600, 3920'500,
                   {{59, 150, 0, true, DegradedKind::Loss, 910, 91, 30'000, 30'000, 10.0, 30'000},
                    {3659, 3750, 0, true, DegradedKind::Loss, 910, 61, 30'000, 30'000, 10.0,
                     30'000}},
                   {59, 3659}});
  // Still lossy when the run stops inside second 200: the spell ends with it.
  cases.push_back({"OpenAtTheStop", kMorning, {}, {}, {{201, 10, 1, Steady(30'000)}}, -1, 0, 0,
                   200'500,
                   {{59, 200, 500, true, DegradedKind::Loss, 1420, 142, 30'000, 30'000, 10.0,
                     30'000}},
                   {59}});
  // A window of 10 s: one lost echo of its 10 crosses it (10%).
  cases.push_back({"ShortWindow", kMorning, Window(10), {},
                   {{30, 1, 0, Steady(5'000)}, {12, 1, 1, Steady(5'000)},
                    {30, 1, 0, Steady(5'000)}},
                   -1, 0, 0, 72'500,
                   // Windows with a failure: seconds 30 to 50.
                   {{30, 51, 0, true, DegradedKind::Loss, 21, 12, 5'000, 5'000, 100.0, 5'000}},
                   {30}});
  return cases;
}

class DegradedScript : public ::testing::TestWithParam<Case> {};

TEST_P(DegradedScript, BeginsEndsAndCountsExactly) {
  const Case& c = GetParam();
  Heard heard;
  DegradedDetector detector(heard);
  detector.Start(c.thresholds, c.start);
  if (!c.seed.empty()) detector.SeedUsual(c.seed);
  const std::int64_t zero = c.start.toMSecsSinceEpoch();
  std::int64_t second = 0;
  for (std::size_t i = 0; i < c.script.size(); ++i) {
    if (int(i) == c.sleepBeforeStretch) {
      detector.Gap({WatchGapKind::Sleep, QDateTime::fromMSecsSinceEpoch(zero + c.sleepFromS * 1000),
                    QDateTime::fromMSecsSinceEpoch(zero + c.sleepToS * 1000)});
      second = c.sleepToS;
    }
    const Stretch& s = c.script[i];
    for (int k = 0; k < s.seconds; ++k, ++second) {
      for (int e = 0; e < s.perSecond; ++e) {
        EchoOutcome echo;
        const std::int64_t judged = zero + second * 1000 + e * (1000 / s.perSecond) / 2;
        echo.judged = QDateTime::fromMSecsSinceEpoch(judged, Qt::UTC);
        echo.sent = echo.judged;
        echo.status = e < s.failing ? 11010 : 0;
        if (echo.status == 0) echo.roundTripUs = s.roundTripUs(second);
        detector.Echo(echo);
      }
    }
  }
  detector.Stop(QDateTime::fromMSecsSinceEpoch(zero + c.stopMs));
  EXPECT_FALSE(detector.InSpell());

  ASSERT_EQ(heard.began.size(), c.beganS.size());
  for (std::size_t i = 0; i < c.beganS.size(); ++i)
    EXPECT_EQ(heard.began[i].began.toMSecsSinceEpoch() - zero, c.beganS[i] * 1000) << i;
  ASSERT_EQ(heard.ended.size(), c.spells.size());
  for (std::size_t i = 0; i < c.spells.size(); ++i) {
    SCOPED_TRACE(i);
    const ExpectedSpell& x = c.spells[i];
    const DegradedSpell& got = heard.ended[i];
    EXPECT_EQ(got.began.toMSecsSinceEpoch() - zero, x.beganS * 1000);
    EXPECT_EQ(got.ended.toMSecsSinceEpoch() - zero, x.endedS * 1000 + x.endedExtraMs);
    EXPECT_EQ(got.kept, x.kept);
    EXPECT_EQ(got.kind, x.kind);
    EXPECT_EQ(got.sent, x.sent);
    EXPECT_EQ(got.failed, x.failed);
    EXPECT_DOUBLE_EQ(got.lossPct, x.sent ? 100.0 * x.failed / x.sent : 0);
    EXPECT_EQ(got.rttMedianUs, x.medianUs);
    EXPECT_EQ(got.rttP95Us, x.p95Us);
    EXPECT_DOUBLE_EQ(got.worstLossPct, x.worstLossPct);
    EXPECT_EQ(got.worstMedianUs, x.worstMedianUs);
    EXPECT_FALSE(got.where.probed);
  }
}

INSTANTIATE_TEST_SUITE_P(Scripts, DegradedScript, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DegradedStartTold, CarriesTheWindowAndTheUsual) {
  Heard heard;
  DegradedDetector detector(heard);
  detector.Start({}, kMorning);
  detector.SeedUsual(TenMsUsual(kMorning));
  EXPECT_EQ(detector.UsualMedianUs(), 10'000);
  const std::int64_t zero = kMorning.toMSecsSinceEpoch();
  for (std::int64_t s = 0; s <= 600; ++s) {
    // 10% lost and 70 ms from second 0: both kinds at the first window.
    for (int e = 0; e < 10; ++e) {
      EchoOutcome echo;
      echo.judged = QDateTime::fromMSecsSinceEpoch(zero + s * 1000 + e * 50, Qt::UTC);
      echo.status = e == 0 ? 11010 : 0;
      echo.roundTripUs = 70'000;
      detector.Echo(echo);
    }
  }
  ASSERT_EQ(heard.began.size(), 1);
  EXPECT_EQ(heard.began[0].kind, DegradedKind::Both);
  EXPECT_DOUBLE_EQ(heard.began[0].windowLossPct, 10.0);
  EXPECT_EQ(heard.began[0].windowMedianUs, 70'000);
  EXPECT_EQ(heard.began[0].usualMedianUs, 10'000);
  detector.Stop(QDateTime::fromMSecsSinceEpoch(zero + 601'000));
  ASSERT_EQ(heard.ended.size(), 1);
  EXPECT_EQ(heard.ended[0].kind, DegradedKind::Both);
}

TEST(DegradedUsual, NeedsTenMinutesOfAnswersWithinADay) {
  Heard heard;
  DegradedDetector detector(heard);
  detector.Start({}, kMorning);
  const std::int64_t now = kMorning.toMSecsSinceEpoch();
  // 599 seconds with answers: not yet.
  detector.SeedUsual({{now - 600'000, 12'000, 599, 599}});
  EXPECT_FALSE(detector.UsualMedianUs());
  // The weighted median of the minutes: 600 answers of 12 ms outweigh 500 of 40 ms.
  detector.SeedUsual({{now - 600'000, 12'000, 600, 300}, {now - 300'000, 40'000, 500, 300}});
  EXPECT_EQ(detector.UsualMedianUs(), 12'000);
  // Older than a day it counts no more.
  detector.SeedUsual({{now - 25 * 3'600'000LL, 12'000, 3600, 3600}});
  EXPECT_FALSE(detector.UsualMedianUs());
  // The run's own answers make it once ten whole minutes are over (a
  // minute is taken when the first second after it is judged).
  for (std::int64_t s = 0; s < 11 * 60 + 1; ++s) {
    EchoOutcome echo;
    echo.judged = QDateTime::fromMSecsSinceEpoch(now + s * 1000, Qt::UTC);
    echo.roundTripUs = 8'000;
    detector.Echo(echo);
  }
  EXPECT_EQ(detector.UsualMedianUs(), 8'000);
}

// Ten echoes a second from `from` to `to` (seconds after kMorning, as the
// clock reads them), one of them failed in each second.
void Lossy(DegradedDetector& detector, std::int64_t from, std::int64_t to) {
  for (std::int64_t s = from; s < to; ++s)
    for (int e = 0; e < 10; ++e) {
      EchoOutcome echo;
      echo.judged =
          QDateTime::fromMSecsSinceEpoch(kMorning.toMSecsSinceEpoch() + s * 1000 + e * 50, Qt::UTC);
      echo.status = e == 0 ? 11010 : 0;
      echo.roundTripUs = 30'000;
      detector.Echo(echo);
    }
}

TEST(DegradedGaps, AClockSetBackEndsTheSpellAndTheWindowStartsAgain) {
  Heard heard;
  DegradedDetector detector(heard);
  detector.Start({}, kMorning);
  const std::int64_t zero = kMorning.toMSecsSinceEpoch();
  Lossy(detector, 0, 150);
  ASSERT_TRUE(detector.InSpell());
  // At 150 s the clock is set back an hour: what the old clock would show
  // now, and what the new one shows.
  detector.Gap({WatchGapKind::ClockStep, QDateTime::fromMSecsSinceEpoch(zero + 150'000),
                QDateTime::fromMSecsSinceEpoch(zero + 150'000 - 3'600'000)});
  ASSERT_EQ(heard.ended.size(), 1);
  EXPECT_EQ(heard.ended[0].began.toMSecsSinceEpoch() - zero, 59'000);
  EXPECT_EQ(heard.ended[0].ended.toMSecsSinceEpoch() - zero, 150'000);
  EXPECT_EQ(heard.ended[0].sent, 910);
  EXPECT_FALSE(detector.InSpell());
  // The same loss on the new clock: a whole window again before it is judged.
  Lossy(detector, 150 - 3600, 150 - 3600 + 100);
  ASSERT_EQ(heard.began.size(), 2);
  EXPECT_EQ(heard.began[1].began.toMSecsSinceEpoch() - zero, (150 - 3600 + 59) * 1000);
}

TEST(DegradedThresholdsChanged, EndTheOpenSpellAndStartTheWindowAgain) {
  Heard heard;
  DegradedDetector detector(heard);
  detector.Start({}, kMorning);
  const std::int64_t zero = kMorning.toMSecsSinceEpoch();
  Lossy(detector, 0, 150);
  ASSERT_TRUE(detector.InSpell());
  // 10% lost no longer crosses 20%, on a window of 10 s.
  DegradedThresholds higher;
  higher.lossPct = 20;
  higher.windowS = 10;
  detector.SetThresholds(higher);
  ASSERT_EQ(heard.ended.size(), 1);
  EXPECT_EQ(heard.ended[0].ended.toMSecsSinceEpoch() - zero, 150'000);
  EXPECT_TRUE(heard.ended[0].kept);
  Lossy(detector, 150, 250);
  EXPECT_EQ(heard.began.size(), 1);
  // Back to 5% on that window: it crosses once the window is whole again.
  DegradedThresholds lower = higher;
  lower.lossPct = 5;
  detector.SetThresholds(lower);
  Lossy(detector, 250, 290);
  ASSERT_EQ(heard.began.size(), 2);
  EXPECT_EQ(heard.began[1].began.toMSecsSinceEpoch() - zero, 259'000);
  detector.Stop(QDateTime::fromMSecsSinceEpoch(zero + 290'000));
  ASSERT_EQ(heard.ended.size(), 2);
  EXPECT_EQ(heard.ended[1].ended.toMSecsSinceEpoch() - zero, 290'000);
  EXPECT_TRUE(heard.ended[1].kept);
}

TEST(DegradedOff, TellsNothing) {
  Heard heard;
  DegradedDetector detector(heard);
  DegradedThresholds off;
  off.enabled = false;
  detector.Start(off, kMorning);
  const std::int64_t zero = kMorning.toMSecsSinceEpoch();
  for (std::int64_t s = 0; s < 300; ++s) {
    EchoOutcome echo;
    echo.judged = QDateTime::fromMSecsSinceEpoch(zero + s * 1000, Qt::UTC);
    echo.status = 11010;
    detector.Echo(echo);
  }
  detector.Stop(QDateTime::fromMSecsSinceEpoch(zero + 300'000));
  EXPECT_TRUE(heard.began.isEmpty());
  EXPECT_TRUE(heard.ended.isEmpty());
}

TEST(RttBuckets, ThreeSignificantDigitsRoundedDown) {
  const struct {
    std::int64_t us, bound;
  } cases[] = {{0, 0},           {999, 999},         {1000, 1000},         {1009, 1000},
               {1010, 1010},     {15'370, 15'300},   {99'999, 99'900},     {100'000, 100'000},
               {300'000, 300'000}, {26'214'401, 26'200'000}, {999'999'999, 999'000'000},
               {5'000'000'000, 999'000'000}, {-5, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(RttHistogram::LowerBound(RttHistogram::BucketOf(c.us)), c.bound) << c.us;
  // Every bucket's bound falls in that bucket, in order.
  for (int b = 0; b < RttHistogram::kBuckets; ++b) {
    ASSERT_EQ(RttHistogram::BucketOf(RttHistogram::LowerBound(b)), b) << b;
    if (b > 0) ASSERT_LT(RttHistogram::LowerBound(b - 1), RttHistogram::LowerBound(b)) << b;
  }
}

TEST(RttBuckets, PercentilesTakeTheLowerMiddle) {
  RttHistogram h;
  EXPECT_FALSE(h.Percentile(0.5));
  for (const std::int64_t us : {4000, 1000, 3000, 2000}) h.Add(RttHistogram::BucketOf(us));
  EXPECT_EQ(h.Percentile(0.5), 2000);
  EXPECT_EQ(h.Percentile(0.95), 4000);
  h.Remove(RttHistogram::BucketOf(1000), 1);
  EXPECT_EQ(h.Percentile(0.5), 3000);
  EXPECT_EQ(h.Count(), 3);
}

}  // namespace
}  // namespace halvex
