// The ping loop: counting, colours, last error, longest round trip, pause,
// payload choice, the streak rules and the live statistics.
#include <QTest>

#include <QCoreApplication>
#include <chrono>
#include <memory>

#include "WindowFixture.h"
#include "support/FakeWaits.h"
#include "support/TimerEventCounter.h"
#include "window/WindowHelpers.h"

namespace halvex::test {
namespace {

using PingLoop = WindowFixture;

TEST_F(PingLoop, CountsAndColoursEachEcho) {
  // first echo good, then: good, fail, fail, good
  engine.Add(1, 0);
  engine.Add(1, 0, 3);
  engine.Add(2, 11010);
  engine.Add(1, 0, 2);
  engine.At(2, [this] {
    EXPECT_EQ(Text("GoodPing"), "2");
    EXPECT_EQ(Back(Box("GoodPing")), Colours::BrightGreen);
    EXPECT_EQ(Fore(Box("GoodPing")), Colours::Black);
    EXPECT_EQ(Back(Box("BadPing")), Colours::LightGrey);
    EXPECT_EQ(Fore(Box("BadPing")), Colours::RedOnGrey);  // the form's red, darkened until it reads
    EXPECT_EQ(Text("Percentage"), "0.0000%");
  });
  engine.At(4, [this] {
    EXPECT_EQ(Text("BadPing"), "2");
    EXPECT_EQ(Back(Box("GoodPing")), Colours::LightGrey);
    EXPECT_EQ(Fore(Box("GoodPing")), Colours::GreenOnGrey);
    EXPECT_EQ(Back(Box("BadPing")), Colours::Red);
    EXPECT_EQ(Fore(Box("BadPing")), Colours::Black);
    EXPECT_EQ(Text("PingStatus"), "11010   [ ip req timed out ]");
    EXPECT_EQ(Text("Percentage"), "50.0000%");
    Click("StopPing");
  });
  StartRun();
  EXPECT_EQ(Text("GoodPing"), "3");
  EXPECT_EQ(Text("BadPing"), "2");
  EXPECT_EQ(Text("Percentage"), "40.0000%");
  // A good echo leaves the last failure on show.
  EXPECT_EQ(Text("PingStatus"), "11010   [ ip req timed out ]");
  EXPECT_EQ(window->State().LastRoundTrip, 2);
  EXPECT_EQ(Text("MaxReplyTime"), "3ms");
  // The end phase shows idle colours.
  EXPECT_EQ(Back(Box("GoodPing")), Colours::LightGrey);
  EXPECT_EQ(Back(Box("BadPing")), Colours::LightGrey);
}

TEST_F(PingLoop, FailureRateOfOneInThreeAndOfAllFailed) {
  engine.Add(1, 0);
  engine.Add(2, 0);
  engine.Add(1, 11003);
  StopAt(3);
  StartRun();
  EXPECT_EQ(Text("Percentage"), "25.0000%");  // 1 of 4 with the first echo

  engine.sent.clear();
  engine.script.clear();
  engine.Add(1, 11010);  // the first echo's failure counts like any other
  engine.Add(2, 0);
  StopAt(2);
  StartRun();
  EXPECT_EQ(Text("Percentage"), "33.3333%");

  engine.sent.clear();
  engine.script.clear();
  engine.after.status = 11010;
  StopAt(4);
  StartRun();
  EXPECT_EQ(Text("Percentage"), "100.0000%");
}

TEST_F(PingLoop, RateWithoutFailuresIsShownAgainAfterOtherRates) {
  // All good, then a run with failures, then all good again: each run's
  // last rate is its own, never a text left over from the run before.
  engine.after.status = 0;
  StopAt(3);
  StartRun();
  EXPECT_EQ(Text("Percentage"), "0.0000%");

  engine.sent.clear();
  engine.script.clear();
  engine.Add(1, 0);
  engine.Add(1, 11010);
  engine.Add(1, 0);
  StopAt(2);
  StartRun();
  EXPECT_EQ(Text("Percentage"), "33.3333%");

  engine.sent.clear();
  engine.script.clear();
  engine.after.status = 0;
  std::vector<QString> shown;
  // From the second echo on (the first pass has refreshed the rate).
  for (int echo = 2; echo <= 4; ++echo) engine.At(echo, [&] { shown.push_back(Text("Percentage")); });
  StopAt(5);
  StartRun();
  // Seen while the run goes on, before the end phase writes the rate again.
  EXPECT_EQ(shown, std::vector<QString>(3, QStringLiteral("0.0000%")));
  EXPECT_EQ(Text("Percentage"), "0.0000%");
}

TEST_F(PingLoop, LongestRoundTripIsStrictAndIgnoresZero) {
  engine.Add(1, 0);
  engine.Add(1, 0, 0);
  engine.Add(1, 0, 5);
  engine.Add(1, 0, 3);
  engine.Add(1, 0, 5);
  engine.Add(1, 11010);
  engine.Add(1, 0, 12);
  engine.At(2, [this] { EXPECT_TRUE(Text("MaxReplyTime").isEmpty()); });
  engine.At(4, [this] { EXPECT_EQ(Text("MaxReplyTime"), "5ms"); });
  StopAt(6);
  StartRun();
  EXPECT_EQ(Text("MaxReplyTime"), "12ms");
  EXPECT_EQ(window->State().LastRoundTrip, 12);
}

TEST_F(PingLoop, HighPerformanceLeavesThePassBoxToTheTick) {
  Find<QCheckBox>("HighPer")->setChecked(true);
  engine.after.status = 0;
  engine.At(5, [this] {
    EXPECT_EQ(Text("GoodPing"), "1");
    window->Timer1Tick();
    EXPECT_EQ(Text("GoodPing"), "5");
    Click("StopPing");
  });
  StartRun();
  // Stop Ping showed 5 before this echo was counted; the box waits for a tick.
  EXPECT_EQ(window->State().GoodCount, 6);
  EXPECT_EQ(Text("GoodPing"), "5");
}

TEST_F(PingLoop, BitRateOf125EchoesOf8000BytesIsEightMegabits) {
  engine.after.status = 0;
  engine.At(125, [this] {
    ASSERT_EQ(window->State().GoodCount, 125);
    window->Timer1Tick();
    EXPECT_EQ(Text("PingRate"), "8.000Mbps");
    EXPECT_EQ(window->Timer1Tag(), "125");
    window->Timer1Tick();
    EXPECT_EQ(Text("PingRate"), "0.000Mbps");
    Click("StopPing");
  });
  StartRun();
}

// The tick's reference count starts again with the counters: the first tick
// of a second run measures from zero, not from the first run's echoes.
TEST_F(PingLoop, FirstTickOfASecondRunMeasuresFromZero) {
  engine.after.status = 0;
  engine.At(250, [this] {
    window->Timer1Tick();
    ASSERT_EQ(window->Timer1Tag(), "250");
    Click("StopPing");
  });
  StartRun();
  const int secondRunStart = engine.sent.size();
  engine.At(secondRunStart + 125, [this] {
    ASSERT_EQ(window->State().GoodCount, 125);
    window->Timer1Tick();
    EXPECT_EQ(Text("PingRate"), "8.000Mbps");
    EXPECT_EQ(window->Timer1Tag(), "125");
    Click("StopPing");
  });
  StartRun();
}

TEST_F(PingLoop, TickTidiesThePayloadByte) {
  engine.after.status = 0;
  engine.At(1, [this] {
    Box("Data2Send")->setText("1ff");
    window->Timer1Tick();
    EXPECT_EQ(Text("Data2Send"), "1F");
    EXPECT_EQ(window->State().PatternTable[0], QByteArray(8000, 0x1F));
    Box("Data2Send")->setText("f");
    window->Timer1Tick();
    EXPECT_EQ(Text("Data2Send"), "F");
    Click("StopPing");
  });
  StartRun();
}

TEST_F(PingLoop, SequenceRunsOneTo255ThenOneAgainAndModesSwitchMidRun) {
  Box("Bytes2Send")->setText("2");
  engine.after.status = 0;
  engine.At(256, [this] { Find<QRadioButton>("DataType1")->setChecked(true); });
  engine.At(258, [this] { Find<QRadioButton>("DataType0")->setChecked(true); });
  StopAt(260);
  StartRun();
  ASSERT_EQ(engine.sent.size(), 261);
  for (int i = 0; i < 256; ++i)
    ASSERT_EQ(engine.sent[i].payload, QByteArray(2, char(i % 255 + 1))) << i;
  EXPECT_EQ(engine.sent[255].payload, QByteArray(2, 1));
  // The switch takes effect from the echo after the yield that saw it.
  EXPECT_EQ(engine.sent[257].payload, QByteArray(2, char(0xFF)));
  EXPECT_EQ(engine.sent[258].payload, QByteArray(2, char(0xFF)));
  // Back to the sequence, continuing where the index has come to.
  EXPECT_EQ(engine.sent[259].payload, QByteArray(2, char(260 % 255)));
}

// Every pause, not only the first, lasts the set delay from its start: on a
// clock that only the pauses move, each echo after the first pass goes out
// exactly PingDelay x 10 ms after the one before.
class PauseLength : public WindowFixture, public ::testing::WithParamInterface<int> {};

TEST_P(PauseLength, EveryPauseLastsTheSetDelay) {
  const int delay = GetParam();
  constexpr int kEchoes = 8;
  FakePauses pauses;
  Box("DelayCount")->setText(QString::number(delay));
  engine.after.status = 0;
  QList<SteadyTime> sentAt;
  engine.onEcho = [&](int) { sentAt.append(SteadyNow()); };
  StopAt(kEchoes - 1);
  StartRun();
  ASSERT_EQ(sentAt.size(), kEchoes);
  // Echo 0 opens the run and echo 1 starts the loop at once; each later one
  // follows the pause of the pass before it.
  EXPECT_EQ(sentAt[1], sentAt[0]);
  const auto expected = std::chrono::milliseconds(10 * delay);
  for (int echo = 2; echo < kEchoes; ++echo)
    EXPECT_EQ(sentAt[echo] - sentAt[echo - 1], expected) << "echo " << echo;
  // One pause per pass, the last one's (after Stop Ping) included.
  EXPECT_EQ(pauses.requested.size(), kEchoes - 1);
  for (const auto requested : pauses.requested) EXPECT_EQ(requested, expected);
}

INSTANTIATE_TEST_SUITE_P(Delays, PauseLength, ::testing::Values(1, 3, 100));

TEST_F(PingLoop, NoDelayNoPause) {
  FakePauses pauses;
  engine.after.status = 0;
  StopAt(20);
  StartRun();
  EXPECT_EQ(engine.sent.size(), 21);
  EXPECT_TRUE(pauses.requested.isEmpty());
}

// The real pause sleeps on one timer, not on ticks every 10 ms, and lasts at
// least the set delay (only a lower bound: a busy machine may stretch it).
TEST_F(PingLoop, RealPauseSleepsOnOneTimerForAtLeastTheDelay) {
  constexpr int kDelay = 15;  // 150 ms
  Box("DelayCount")->setText(QString::number(kDelay));
  engine.after.status = 0;
  QList<SteadyTime> sentAt;
  std::unique_ptr<TimerEventCounter> counter;
  int timerEventsInPause = -1;
  engine.onEcho = [&](int echo) {
    sentAt.append(std::chrono::steady_clock::now());
    if (echo == 2) counter = std::make_unique<TimerEventCounter>();
    if (echo == 3) timerEventsInPause = counter->timerEvents;
  };
  StopAt(3);
  StartRun();
  ASSERT_EQ(sentAt.size(), 4);
  for (int echo = 2; echo < 4; ++echo)
    EXPECT_GE(sentAt[echo] - sentAt[echo - 1], std::chrono::milliseconds(10 * kDelay))
        << "echo " << echo;
  // The pause's own timer, Timer1's tick and a cursor blink at most (a 10 ms tick would
  // bring some fifteen).
  EXPECT_GE(timerEventsInPause, 1);
  EXPECT_LE(timerEventsInPause, 4);
}

TEST_F(PingLoop, StopAfterFirstErrorEndsTheRunAndLeavesTimerOneRunning) {
  Find<QCheckBox>("StopAfterError")->setChecked(true);
  engine.Add(3, 0);
  engine.Add(1, 11002);
  engine.after.status = 0;
  StartRun();
  EXPECT_EQ(engine.sent.size(), 4);
  EXPECT_EQ(Text("BadPing"), "1");
  EXPECT_TRUE(window->Timer1().isActive());

  // Stop Ping, by contrast, leaves it stopped.
  Find<QCheckBox>("StopAfterError")->setChecked(false);
  engine.sent.clear();
  engine.script.clear();
  StopAt(2);
  StartRun();
  EXPECT_FALSE(window->Timer1().isActive());
}

TEST_F(PingLoop, AlertGoesOutOncePerStreakAsPlainWords) {
  Box("UserName")->setText("x; touch /tmp/owned");
  ASSERT_TRUE(Find<QCheckBox>("NetSend")->isChecked());
  engine.Add(1, 0);
  engine.Add(25, 11010);
  engine.Add(1, 0);
  engine.Add(10, 11010);
  StopAt(37);
  StartRun();
  ASSERT_EQ(processes.started.size(), 2);
  EXPECT_EQ(processes.started[0].program, "net");
  EXPECT_EQ(processes.started[0].arguments,
            (QStringList{"send", "x;", "touch", "/tmp/owned", "There", "was", "more", "than", "10",
                         "continuous", "Errors", "while", "Halvex", "to", "127.0.0.1"}));
  EXPECT_FALSE(QFile::exists("/tmp/owned"));
  EXPECT_TRUE(window->State().TooManyErrors);
}

TEST_F(PingLoop, AlertBoxUncheckedSendsNothing) {
  Box("UserName")->setText("bob");
  Find<QCheckBox>("NetSend")->setChecked(false);
  engine.Add(1, 0);
  engine.Add(12, 11010);
  StopAt(12);
  StartRun();
  EXPECT_TRUE(processes.started.isEmpty());
}

TEST_F(PingLoop, AFailedAlertStartDoesNotDisturbTheRun) {
  processes.startSucceeds = false;
  Box("UserName")->setText("bob");
  engine.Add(1, 0);
  engine.Add(12, 11010);
  engine.Add(3, 0);
  StopAt(15);
  StartRun();
  EXPECT_EQ(processes.started.size(), 1);
  EXPECT_EQ(Text("BadPing"), "12");
  EXPECT_EQ(Text("GoodPing"), "4");
}


}  // namespace
}  // namespace halvex::test
