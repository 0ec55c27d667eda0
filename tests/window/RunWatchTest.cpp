// A run whose computer sleeps or whose wall clock is set: the clocks are
// faked together (monotonic, boot and wall), the log compared byte for byte
// with records written out here.
#include <QCheckBox>
#include <QTest>

#include "WindowFixture.h"
#include "log/QtPrinters.h"
#include "platform/Yield.h"

namespace halvex::test {
namespace {

const QByteArray kStar(111, '*');
const QByteArray kTimedOut = "11010   [ ip req timed out ]";
const QDateTime kStart(QDate(2026, 12, 16), QTime(15, 30, 5));
constexpr std::int64_t kHour = 3600 * 1000;

// The stamps with the C formats: "dd/mm/yy HH:mm:ss" and "mm/dd/yy - HH:MM:SS".
QByteArray Stamp(const QDateTime& t) { return t.toString("dd/MM/yy HH:mm:ss").toLatin1(); }
QByteArray RunTime(const QDateTime& t) { return t.toString("MM/dd/yy - HH:mm:ss").toLatin1(); }

const QByteArray kParam =
    "Ping to : '127.0.0.1'    IP Address :127.0.0.1      PacketSize = 8000 bytes     "
    "TimeOut = 500ms    Ping Delay = 0ms";

QByteArray Header(const QDateTime& t, const QByteArray& param = kParam) {
  return "\r\n" + kStar + "\r\nLast Halvex was Started at " + RunTime(t) + "\r\n" + param +
         "\r\n\r\n";
}
QByteArray ErrorStart(const QDateTime& t, const QByteArray& status = kTimedOut) {
  return " \r\nError # " + status + "\r\n           Error was started at: " + Stamp(t) +
         "\r\n                 Ping was OK at: ";
}
QByteArray Recovery(const QDateTime& t) { return Stamp(t) + "\r\n"; }
QByteArray Asleep(const QDateTime& from, const QDateTime& to) {
  return " \r\nNo pings from " + Stamp(from) + " to " + Stamp(to) + ": the computer was asleep\r\n";
}
QByteArray ClockSet(const QDateTime& from, const QDateTime& to) {
  return " \r\nThe clock was set from " + Stamp(from) + " to " + Stamp(to) + "\r\n";
}
QByteArray Footer(const QDateTime& t, int total, int pass, int fail, const QByteArray& pct,
                  const QByteArray& param = kParam) {
  return " \r\n \r\nLast Halvex was Stopped at " + RunTime(t) + "\r\n" + param + "\r\n" +
         "Statistics:     Total:  " + QByteArray::number(total) +
         "      Pass:  " + QByteArray::number(pass) + "      Fail: " + QByteArray::number(fail) +
         "     %Fail: " + pct + "\r\n" + kStar + "\r\n\r\n";
}

class RunWatch : public WindowFixture {
 protected:
  // Installed over the fixture's fixed clock, and gone before it.
  FakeClocks clocks{kStart};
};

#define EXPECT_LOG(expected) EXPECT_EQ(LogBytes().toStdString(), QByteArray(expected).toStdString())

// Echo 3 waits through a night: it is not counted, the open streak ends
// with the sleep, and the next failure opens a streak of its own.
TEST_F(RunWatch, SleepDuringAnEchoEndsTheOpenStreakWithoutRecovery) {
  engine.Add(1, 0);
  engine.Add(4, 11010);
  engine.Add(1, 0);
  engine.At(3, [this] { clocks.Sleep(14 * kHour); });
  StopAt(5);
  StartRun();
  const QDateTime woke = kStart.addMSecs(14 * kHour);
  EXPECT_LOG(Header(kStart) + ErrorStart(kStart) + Asleep(kStart, woke) + ErrorStart(woke) +
             Recovery(woke) + Footer(woke, 5, 2, 3, "60.0000%"));
  EXPECT_EQ(Text("GoodPing"), "2");
  EXPECT_EQ(Text("BadPing"), "3");
}

TEST_F(RunWatch, AGoodEchoAfterASleepThatEndedAStreakWritesNoRecovery) {
  engine.Add(1, 0);
  engine.Add(2, 11010);
  engine.Add(2, 0);
  engine.At(2, [this] { clocks.Sleep(kHour); });
  StopAt(4);
  StartRun();
  const QDateTime woke = kStart.addMSecs(kHour);
  EXPECT_LOG(Header(kStart) + ErrorStart(kStart) + Asleep(kStart, woke) +
             Footer(woke, 4, 3, 1, "25.0000%"));
}

// Without a streak the record stands alone; a good echo spanning the sleep
// is not counted either. The sleep began an hour before the moment of waking.
TEST_F(RunWatch, SleepWithoutAStreakIsARecordOfItsOwnAndTheEchoIsNotCounted) {
  engine.after.status = 0;
  engine.At(2, [this] {
    clocks.Pass(4000);
    clocks.Sleep(kHour);
  });
  StopAt(4);
  StartRun();
  const QDateTime woke = kStart.addMSecs(kHour + 4000);
  EXPECT_LOG(Header(kStart) + Asleep(woke.addMSecs(-kHour), woke) +
             Footer(woke, 4, 4, 0, "0.0000%"));
  EXPECT_EQ(window->State().GoodCount, 4);
}

// The first echo waits through the sleep: nothing is counted, so the footer
// repeats the failure rate of the run before.
TEST_F(RunWatch, FirstEchoSpanningASleepCountsNothing) {
  engine.Add(1, 0);
  engine.Add(1, 11010);
  engine.Add(1, 0);
  StopAt(2);
  StartRun();
  ASSERT_EQ(Text("Percentage"), "33.3333%");
  QFile::remove(window->State().LogFilePath);
  engine.sent.clear();
  engine.script.clear();
  engine.Add(1, 11010);
  engine.At(0, [this] { clocks.Sleep(kHour); });
  Later([this] { Click("StopPing"); });
  StartRun();
  EXPECT_EQ(engine.sent.size(), 1);
  const QDateTime woke = kStart.addMSecs(kHour);
  EXPECT_LOG(Header(kStart) + Asleep(kStart, woke) + Footer(woke, 0, 0, 0, "33.3333%"));
  EXPECT_EQ(Text("BadPing"), "0");
  EXPECT_TRUE(Text("PingStatus").isEmpty());
}

// A sleep inside the 2nd pause of 40 ms: that pause starts again from
// waking, whole, and every other pause is asked for once.
TEST_F(RunWatch, SleepDuringAPauseRestartsThePauseFromWaking) {
  Box("DelayCount")->setText("4");
  engine.after.status = 0;
  const SteadyTime standing = SteadyNow();
  QStringList events;
  int pauses = 0;
  const SteadyClockFunction previousClock = SetSteadyClock([&] { return standing; });
  const SleepFunction previousSleep = SetSleepUntil([&](SteadyTime deadline) {
    events.append(QStringLiteral("pause %1")
                      .arg(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - standing)
                               .count()));
    if (++pauses == 2) clocks.Sleep(kHour);
    return !WaitsEnded();
  });
  engine.onEcho = [&](int) { events.append(QStringLiteral("echo")); };
  StopAt(4);
  StartRun();
  SetSleepUntil(previousSleep);
  SetSteadyClock(previousClock);
  ASSERT_EQ(events.count(QStringLiteral("echo")), 5);
  QStringList expected;
  for (int echo = 0; echo < 5; ++echo) {
    expected.append(QStringLiteral("echo"));
    if (echo == 0) continue;  // the first echo has no pause of its own
    expected.append(QStringLiteral("pause 40"));
    if (echo == 2) expected.append(QStringLiteral("pause 40"));
  }
  EXPECT_EQ(events, expected);
  const QDateTime woke = kStart.addMSecs(kHour);
  EXPECT_LOG(Header(kStart, kParam.chopped(3) + "40ms") + Asleep(kStart, woke) +
             Footer(woke, 5, 5, 0, "0.0000%", kParam.chopped(3) + "40ms"));
}

// With logging off nothing is written, the counts leave out the echo that
// spanned the sleep, and the streak still ends with it: 5 failures before
// and 9 after never reach the alert at the 10th failure in a row.
TEST_F(RunWatch, LoggingOffWritesNothingYetCountsAndTheStreakFollowTheSleep) {
  Find<QCheckBox>("LogFileYesNo")->click();
  ASSERT_FALSE(window->State().LogEnabled);
  Box("UserName")->setText("ops");
  engine.Add(1, 0);
  engine.Add(15, 11010);
  engine.Add(1, 0);
  engine.At(6, [this] {
    clocks.Sleep(kHour);
    clocks.Set(-kHour);
  });
  StopAt(16);
  StartRun();
  EXPECT_EQ(LogBytes(), QByteArray());  // nothing written, not even a header
  EXPECT_EQ(Text("GoodPing"), "2");
  EXPECT_EQ(Text("BadPing"), "14");
  EXPECT_TRUE(processes.started.isEmpty());
  EXPECT_FALSE(window->State().TooManyErrors);
}

// The bit rate's second starts again at waking: the tick after echo 8
// measures echoes 6 to 8 only, not the five before the sleep.
TEST_F(RunWatch, BitRateAfterASleepCountsOnlyTheEchoesSinceWaking) {
  Box("Bytes2Send")->setText("1000");
  window->Timer1().setInterval(3600 * 1000);  // only the ticks the test makes
  engine.after.status = 0;
  engine.At(5, [this] { clocks.Sleep(kHour); });
  QString tagAtWaking;
  engine.At(6, [&] { tagAtWaking = window->Timer1Tag(); });
  QString rate;
  engine.At(9, [&] {
    window->Timer1Tick();
    rate = Text("PingRate");
    Click("StopPing");
  });
  StartRun();
  EXPECT_EQ(tagAtWaking, "5");
  EXPECT_EQ(rate, "0.024Mbps");  // 3 echoes of 1000 bytes
  EXPECT_EQ(window->State().GoodCount, 9);
}

// The wall clock set back or forward by an hour during echo 2.
struct Step {
  const char* name;
  std::int64_t ms;
};
void PrintTo(const Step& s, std::ostream* out) { *out << s.name; }

class ClockStep : public RunWatch, public ::testing::WithParamInterface<Step> {};

TEST_P(ClockStep, WithNoLineOpenTheRecordComesAtOnce) {
  const std::int64_t step = GetParam().ms;
  engine.after.status = 0;
  engine.At(2, [&] {
    clocks.Pass(1000);
    clocks.Set(step);
  });
  StopAt(4);
  StartRun();
  const QDateTime now = kStart.addMSecs(1000 + step);
  EXPECT_LOG(Header(kStart) + ClockSet(kStart.addMSecs(1000), now) +
             Footer(now, 5, 5, 0, "0.0000%"));
}

// The error-start record's line is open: the record waits for the recovery
// that closes it and comes right after it.
TEST_P(ClockStep, WithALineOpenTheRecordFollowsTheRecovery) {
  const std::int64_t step = GetParam().ms;
  engine.Add(1, 0);
  engine.Add(2, 11010);
  engine.Add(2, 0);
  engine.At(2, [&] { clocks.Set(step); });
  StopAt(4);
  StartRun();
  const QDateTime now = kStart.addMSecs(step);
  EXPECT_LOG(Header(kStart) + ErrorStart(kStart) + Recovery(now) + ClockSet(kStart, now) +
             Footer(now, 5, 3, 2, "40.0000%"));
}

// A run that ends inside the streak: the footer closes the line.
TEST_P(ClockStep, WithALineOpenToTheEndTheRecordFollowsTheFooter) {
  const std::int64_t step = GetParam().ms;
  engine.Add(1, 0);
  engine.after.status = 11010;
  engine.At(2, [&] { clocks.Set(step); });
  StopAt(3);
  StartRun();
  const QDateTime now = kStart.addMSecs(step);
  EXPECT_LOG(Header(kStart) + ErrorStart(kStart) + Footer(now, 4, 1, 3, "75.0000%") +
             ClockSet(kStart, now));
}

INSTANTIATE_TEST_SUITE_P(Hours, ClockStep,
                         ::testing::Values(Step{"BackOneHour", -kHour},
                                           Step{"ForwardOneHour", kHour}),
                         [](const auto& info) { return std::string(info.param.name); });

// Time passing, a doze of 999 ms and clock corrections of 1999 ms: nothing
// to report, and the log is what it always was.
TEST_F(RunWatch, BelowTheThresholdsTheLogIsUnchanged) {
  engine.Add(1, 0);
  engine.Add(3, 11010);
  engine.Add(3, 0);
  engine.onEcho = [this](int) { clocks.Pass(150); };
  engine.At(2, [this] { clocks.Sleep(999); });
  engine.At(3, [this] { clocks.Set(1999); });
  engine.At(5, [this] { clocks.Set(-1999); });
  StopAt(6);
  StartRun();
  // Echo 1 ends at 15:30:05.300, echo 4 at 15:30:08.748, echo 6 at 15:30:07.049.
  EXPECT_LOG(Header(kStart) + ErrorStart(kStart) + Recovery(kStart.addMSecs(3748)) +
             Footer(kStart.addMSecs(2049), 7, 4, 3, "42.8571%"));
}

}  // namespace
}  // namespace halvex::test
