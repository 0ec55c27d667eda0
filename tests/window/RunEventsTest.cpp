// What a run tells its listeners, in order, from a scripted run whose clocks
// are faked: the start with its settings, each counted echo, the outages'
// starts, alerts and ends, the gaps in watching, and the stop with the
// footer's counts. The log of the same run is what it always was.
#include <QTest>

#include "WindowFixture.h"
#include "run/RunEvents.h"

namespace halvex::test {
namespace {

const QDateTime kStart(QDate(2026, 12, 16), QTime(15, 30, 5));
constexpr std::int64_t kHour = 3600 * 1000;

QString Stamp(const QDateTime& t) { return t.toLocalTime().toString("HH:mm:ss"); }

// Every event as one line of text, so a run's story compares as a list.
class StoryListener final : public RunListener {
 public:
  QStringList lines;
  RunStart start;
  RunStop stop;

  void RunStarted(const RunStart& e) override {
    start = e;
    lines << "start " + Stamp(e.started);
  }
  void EchoCounted(const EchoOutcome& e) override {
    lines << QStringLiteral("echo %1 %2 %3").arg(Stamp(e.judged)).arg(e.status).arg(e.roundTripUs);
  }
  void OutageStarted(const OutageStart& e) override {
    lines << QStringLiteral("outage %1 %2 %3").arg(Stamp(e.started)).arg(e.status).arg(e.statusText);
  }
  void OutageAlertDue(const OutageStart& e) override { lines << "alert " + Stamp(e.started); }
  void OutageEnded(const OutageEnd& e) override {
    static const char* kinds[] = {"recovered", "slept", "stopped"};
    lines << QStringLiteral("end %1 %2 %3")
                 .arg(Stamp(e.ended), kinds[static_cast<int>(e.kind)])
                 .arg(e.failedEchoes);
  }
  void WatchGapFound(const WatchGapSeen& e) override {
    lines << QStringLiteral("%1 %2 %3")
                 .arg(e.kind == WatchGapKind::Sleep ? "sleep" : "clock", Stamp(e.began),
                      Stamp(e.ended));
  }
  void RunStopped(const RunStop& e) override {
    stop = e;
    lines << QStringLiteral("stop %1 %2/%3/%4 %5")
                 .arg(Stamp(e.stopped))
                 .arg(e.total)
                 .arg(e.answered)
                 .arg(e.failed)
                 .arg(e.programEnding ? "ending" : "stopped");
  }
};

class RunEventsTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    window->Events().Add(&story);
  }
  void TearDown() override {
    if (window) window->Events().Remove(&story);
    WindowFixture::TearDown();
  }
  FakeClocks clocks{kStart};
  StoryListener story;
};

TEST_F(RunEventsTest, ARunTellsItsWholeStoryInOrder) {
  Box("TimeOut")->setText("700");
  Box("DelayCount")->setText("3");
  Box("Bytes2Send")->setText("64");
  engine.script.append({0, 2, {}, 2345});
  engine.Add(2, 11010);
  engine.Add(1, 0, 1);       // echo 3: recovery
  engine.Add(11, 11003);     // echoes 4 to 14: an alerted outage
  engine.Add(1, 0, 4);       // echo 15 spans a sleep: not counted
  engine.Add(2, 0, 5);       // echoes 16, 17
  engine.At(3, [this] { clocks.Pass(1000); });
  engine.At(15, [this] { clocks.Sleep(kHour); });
  engine.At(16, [this] { clocks.Set(-10000); });
  engine.At(17, [this] {
    clocks.Pass(2000);
    Later([this] { Click("StopPing"); });
  });
  StartRun();

  const QStringList expected = {
      "start 15:30:05",
      "echo 15:30:05 0 2345",
      "echo 15:30:05 11010 0",
      "outage 15:30:05 11010 11010   [ ip req timed out ]",
      "echo 15:30:05 11010 0",
      "echo 15:30:06 0 1000",
      "end 15:30:06 recovered 2",
      "echo 15:30:06 11003 0",
      "outage 15:30:06 11003 11003   [ ip dest host unreachable ]",
      "echo 15:30:06 11003 0",
      "echo 15:30:06 11003 0",
      "echo 15:30:06 11003 0",
      "echo 15:30:06 11003 0",
      "echo 15:30:06 11003 0",
      "echo 15:30:06 11003 0",
      "echo 15:30:06 11003 0",
      "echo 15:30:06 11003 0",
      "echo 15:30:06 11003 0",
      "alert 15:30:06",
      "echo 15:30:06 11003 0",
      "end 15:30:06 slept 11",
      "sleep 15:30:06 16:30:06",
      "clock 16:30:06 16:29:56",
      "echo 16:29:56 0 5000",
      "echo 16:29:58 0 5000",
      "stop 16:29:58 17/4/13 stopped",
  };
  EXPECT_EQ(story.lines.join('\n').toStdString(), expected.join('\n').toStdString());
  // The settings as the run used them, after normalising.
  EXPECT_EQ(story.start.hostText, "127.0.0.1");
  EXPECT_EQ(story.start.address, "127.0.0.1");
  EXPECT_EQ(story.start.timeoutMs, 700);
  EXPECT_EQ(story.start.intervalMs, 30);
  EXPECT_EQ(story.start.payloadBytes, 64);
  EXPECT_EQ(story.start.payloadKind, PayloadKind::Sequence);
  EXPECT_EQ(story.start.logPath, window->State().LogFilePath);
  // The stop's counts are the footer's.
  EXPECT_TRUE(LogBytes().contains("Total:  17      Pass:  4      Fail: 13"))
      << LogBytes().toStdString();
}

TEST_F(RunEventsTest, ExitDuringAnOutageEndsItAndTheRunOnce) {
  engine.Add(1, 0);
  engine.after.status = 11010;
  // Exit comes in the yield after echo 3's wait: that echo is not judged.
  engine.At(3, [this] { Later([this] { Click("ExitButton"); }); });
  StartRun();
  ASSERT_TRUE(window->Ending());
  ASSERT_GE(story.lines.size(), 3);
  EXPECT_EQ(story.lines.mid(story.lines.size() - 2).join('\n').toStdString(),
            "end 15:30:05 stopped 2\nstop 15:30:05 3/1/2 ending");
  // The window's end tells nothing more.
  window.reset();
  EXPECT_EQ(story.lines.filter("stop ").size(), 1);
}

TEST_F(RunEventsTest, AnUnloggedRunIsToldWithoutALogPath) {
  QTest::mouseClick(Find<QCheckBox>("LogFileYesNo"), Qt::LeftButton);
  ASSERT_FALSE(window->State().LogEnabled);
  engine.after.status = 0;
  StopAt(2);
  StartRun();
  EXPECT_TRUE(story.start.logPath.isEmpty());
  EXPECT_EQ(story.stop.total, 3);
  EXPECT_EQ(story.stop.answered, 3);
}

}  // namespace
}  // namespace halvex::test
