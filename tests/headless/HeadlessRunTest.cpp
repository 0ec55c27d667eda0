// The run without a window in this process, with a scripted echo engine:
// the same echoes give the window's log byte for byte, its lines on
// standard error carry journald priorities when asked, and a socket that
// cannot be opened, a host without an address and the stop after the first
// error end it with their own statuses.
#include <QApplication>
#include <QTest>
#include <csignal>

#include "window/WindowFixture.h"
#include "headless/HeadlessRun.h"
#include "run/PingRun.h"
#include "store/HistoryReader.h"
#include "store/HistoryRecorder.h"
#include "store/UsualRoundTripSeed.h"
#include "platform/SessionEndSignals.h"
#include "support/Polling.h"
#include "support/StderrCapture.h"

namespace halvex::test {
namespace {

const QByteArray kTimedOut = "11010   [ ip req timed out ]";

struct HeadlessOutcome {
  int status = -1;
  QList<QByteArray> lines;  // what it printed, line by line
};

HeadlessOutcome RunHeadlessWith(const QStringList& arguments, EchoEngine& engine,
                                bool journal = false,
                                const std::function<void(HeadlessSetup&)>& adjust = {}) {
  const HeadlessOptionsReading reading = ReadHeadlessOptions(arguments);
  EXPECT_TRUE(reading.options) << reading.error.toStdString();
  if (!reading.options) return {};
  QByteArray printed;
  HeadlessSetup setup;
  setup.regional = CRegional();
  setup.journal = journal;
  setup.write = [&printed](const QByteArray& line) { printed += line; };
  if (adjust) adjust(setup);
  HeadlessOutcome outcome;
  outcome.status = RunHeadless(*reading.options, engine, setup);
  outcome.lines = printed.split('\n');
  if (!outcome.lines.isEmpty() && outcome.lines.last().isEmpty()) outcome.lines.removeLast();
  return outcome;
}

QStringList LogsIn(const QString& folder) {
  return QDir(folder).entryList({QStringLiteral("HalvexLog*")}, QDir::Files);
}

// One script, played to the window and to the headless run.
struct Script {
  const char* name;
  std::function<void(ScriptedEchoEngine&)> fill;
  bool stopAfterError;
  int headlessStatus;
};

// Ends the run at the next yield after echo `echo` is sent, as a
// session-end signal does: the window is closed, and the run without a
// window hears from its signal watcher (SIGTERM itself is left to the tests
// of the real program: when its notifier is served depends on the
// machine's load).
void EndBySessionAt(ScriptedEchoEngine& engine, int echo) {
  engine.At(echo, [] {
    QTimer::singleShot(0, [] {
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* main = qobject_cast<HalvexMain*>(widget)) main->close();
      for (auto* endSignals : qApp->findChildren<SessionEndSignals*>())
        emit endSignals->Received(SIGTERM);
    });
  });
}

const Script kScripts[] = {
    {"OutagesThenSessionEnd",
     [](ScriptedEchoEngine& e) {
       e.Add(3, 0, 2);
       e.Add(12, 11010);
       e.Add(2, 0, 1);
       e.Add(2, 11003);
       e.Add(2, 0, 1);
       EndBySessionAt(e, 20);
     },
     false, HeadlessStatus::Stopped},
    {"StopAfterFirstError",
     [](ScriptedEchoEngine& e) {
       e.Add(4, 0, 3);
       e.Add(1, 11010);
       e.after.status = 0;
     },
     true, HeadlessStatus::StoppedAtError},
};

class HeadlessLikeWindow : public WindowFixture, public ::testing::WithParamInterface<Script> {};

void TypeInto(QLineEdit* box, const QString& text) {
  box->setFocus();
  box->selectAll();
  QTest::keyClicks(box, text);
}

TEST_P(HeadlessLikeWindow, SameEchoesGiveTheWindowsLogByteForByte) {
  const Script& script = GetParam();
  // The window, as a user sets it up.
  TypeInto(Box("Bytes2Send"), "100");
  TypeInto(Box("TimeOut"), "700");
  Find<QRadioButton>("DataType1")->click();
  TypeInto(Box("Data2Send"), "a5");
  if (script.stopAfterError) Find<QCheckBox>("StopAfterError")->click();
  script.fill(engine);
  StartRun("127.0.0.1");
  const QByteArray windowLog = LogBytes();
  const QList<SentEcho> windowEchoes = engine.sent;
  window.reset();
  ASSERT_TRUE(windowLog.contains("Last Halvex was Stopped at")) << windowLog.toStdString();
  ASSERT_TRUE(windowLog.contains("Error # " + kTimedOut)) << windowLog.toStdString();

  // The same echoes without a window, in a folder of its own.
  ASSERT_TRUE(QDir(folder.path()).mkdir("headless"));
  ASSERT_TRUE(QDir::setCurrent(folder.filePath("headless")));
  ScriptedEchoEngine headlessEngine;
  script.fill(headlessEngine);
  QStringList arguments = {"--host", "127.0.0.1", "--size",   "100",    "--timeout",
                           "700",    "--data",    "constant", "--byte", "a5"};
  if (script.stopAfterError) arguments << "--stop-after-error";
  const HeadlessOutcome outcome = RunHeadlessWith(arguments, headlessEngine);
  EXPECT_EQ(outcome.status, script.headlessStatus);
  const QString headlessLogPath = folder.filePath("headless/HalvexLog.txt");
  EXPECT_EQ(ReadAll(headlessLogPath).toStdString(), windowLog.toStdString());
  ASSERT_EQ(headlessEngine.sent.size(), windowEchoes.size());
  for (qsizetype i = 0; i < windowEchoes.size(); ++i) {
    EXPECT_EQ(headlessEngine.sent[i].payload, windowEchoes[i].payload) << i;
    EXPECT_EQ(headlessEngine.sent[i].timeoutMs, windowEchoes[i].timeoutMs) << i;
  }
  // The host goes into the folder's host list as the window's run put it there.
  EXPECT_EQ(ReadAll(folder.filePath("headless/lastping")).toStdString(),
            ReadAll(folder.filePath("lastping")).toStdString());
  EXPECT_TRUE(ReadAll(folder.filePath("lastping")).contains("127.0.0.1"));
  // The start line names the log it writes.
  ASSERT_FALSE(outcome.lines.isEmpty());
  EXPECT_TRUE(outcome.lines.first().endsWith("  Log = " + headlessLogPath.toLocal8Bit()))
      << outcome.lines.first().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Scripts, HeadlessLikeWindow, ::testing::ValuesIn(kScripts),
                         [](const auto& info) { return std::string(info.param.name); });

class Headless : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    // Only the headless run's own window lives in these tests.
    window.reset();
  }
};

TEST_F(Headless, StandardErrorLinesCarryTheirJournalPrioritiesOnlyForTheJournal) {
  for (const bool journal : {false, true}) {
    ScriptedEchoEngine script;
    script.Add(2, 0, 1);
    script.Add(3, 11010);
    script.Add(1, 0, 1);
    EndBySessionAt(script, 6);
    const HeadlessOutcome outcome =
        RunHeadlessWith({"--host", "127.0.0.1", "--size", "64", "--no-log"}, script, journal);
    EXPECT_EQ(outcome.status, HeadlessStatus::Stopped);
    const QByteArray p6 = journal ? "<6>" : "", p4 = journal ? "<4>" : "",
                     p5 = journal ? "<5>" : "";
    const QList<QByteArray> expected = {
        p6 + "halvex: Last Halvex was Started at 12/16/26 - 15:30:05  Ping to : '127.0.0.1'    "
             "IP Address :127.0.0.1      PacketSize = 64 bytes     TimeOut = 500ms    Ping Delay "
             "= 0ms  Data = Sequence  Log = off",
        p4 + "halvex: Error # " + kTimedOut + "  Error was started at: 16/12/26 15:30:05",
        p5 + "halvex: Ping was OK at: 16/12/26 15:30:05  after 3 failed pings",
        p6 + "halvex: Last Halvex was Stopped at 12/16/26 - 15:30:05  Statistics:     Total:  6 "
             "     Pass:  3      Fail: 3     %Fail: 50.0000%",
    };
    EXPECT_EQ(outcome.lines.join('\n').toStdString(), expected.join('\n').toStdString())
        << "journal " << journal;
    EXPECT_TRUE(LogsIn(folder.path()).isEmpty()) << LogsIn(folder.path()).join(' ').toStdString();
  }
}


TEST_F(Headless, TheOutagesEndLineSaysWhereThePathBrokeWhenItWasProbed) {
  QByteArray printed;
  StderrReporter report(CRegional(), false, [&printed](const QByteArray& line) { printed += line; });
  OutageEnd end;
  end.ended = QDateTime(QDate(2026, 12, 16), QTime(15, 30, 5));
  end.failedEchoes = 42;
  report.OutageEnded(end);  // not probed: the line as before
  end.where.probed = true;
  end.where.verdict = PathVerdict::Provider;
  end.where.gateway = {"192.168.1.1", 42, 42};
  end.where.provider = {"100.64.0.1", 42, 0};
  report.OutageEnded(end);
  EXPECT_EQ(printed.toStdString(),
            "halvex: Ping was OK at: 16/12/26 15:30:05  after 42 failed pings\n"
            "halvex: Ping was OK at: 16/12/26 15:30:05  after 42 failed pings  where: provider "
            "(The provider's network: your router answered all 42 probes, the provider's first "
            "router 0 of 42)\n");
}

TEST_F(Headless, NoSocketSaysWhyOnceWithStatusOneAndLeavesNoLog) {
  engine.socketsStart = false;
  engine.socketsProblem = QStringLiteral("Operation not permitted");
  StderrCapture errors;
  const HeadlessOutcome outcome = RunHeadlessWith({"--host", "127.0.0.1"}, engine, true);
  EXPECT_EQ(outcome.status, HeadlessStatus::Failed);
  ASSERT_GE(outcome.lines.size(), 3);
  EXPECT_EQ(outcome.lines[0],
            "<3>halvex: Windows Sockets for 32 bit Windows is not successfully responding.");
  EXPECT_EQ(outcome.lines[1],
            "<3>halvex: The system refused an ICMP socket: Operation not permitted.");
  const QByteArray all = outcome.lines.join('\n');
  EXPECT_TRUE(all.contains("net.ipv4.ping_group_range")) << all.toStdString();
  EXPECT_TRUE(all.contains("cap_net_raw")) << all.toStdString();
  // Said once: the window's own line for a terminal is left to the report.
  EXPECT_FALSE(errors.Text().contains("Windows Sockets")) << errors.Text().toStdString();
  EXPECT_TRUE(engine.sent.isEmpty());
  // The default name reserved at the window's load is given back.
  EXPECT_TRUE(LogsIn(folder.path()).isEmpty()) << LogsIn(folder.path()).join(' ').toStdString();
}

// A name given where an address is expected never starts a run: without
// --resolve-names it is refused with the options, before any log exists.
TEST_F(Headless, AHostWithoutAnAddressIsRefusedBeforeAnyRun) {
  const HeadlessOptionsReading reading = ReadHeadlessOptions({"--host", "not.an.address"});
  EXPECT_FALSE(reading.options);
  EXPECT_TRUE(reading.error.contains(QStringLiteral("--resolve-names"))) << reading.error.toStdString();
  EXPECT_TRUE(LogsIn(folder.path()).isEmpty()) << LogsIn(folder.path()).join(' ').toStdString();
}

TEST_F(Headless, ALogElsewhereGetsTheRunAndTheDefaultNameIsGivenBack) {
  engine.Add(2, 0, 1);
  engine.Add(1, 11010);
  const QString path = folder.filePath("service.log");
  const HeadlessOutcome outcome =
      RunHeadlessWith({"--host", "127.0.0.1", "--stop-after-error", "--log=" + path}, engine);
  EXPECT_EQ(outcome.status, HeadlessStatus::StoppedAtError);
  const QByteArray log = ReadAll(path);
  EXPECT_TRUE(log.startsWith("\r\n" + QByteArray(111, '*'))) << log.toStdString();
  EXPECT_TRUE(log.contains("Last Halvex was Stopped at")) << log.toStdString();
  EXPECT_TRUE(LogsIn(folder.path()).isEmpty()) << LogsIn(folder.path()).join(' ').toStdString();
}

// Degraded spells are told beside the log, never in it: the same echoes
// with the detection on and off write the same log, byte for byte, and the
// same counts; only standard error has the spells' lines.
TEST_F(Headless, DegradedSpellsLeaveTheLogAndTheCountsAsTheyAre) {
  const auto fill = [](ScriptedEchoEngine& e, FakeClocks& clocks) {
    const auto answered = [&e](int n, std::uint32_t ms) {
      for (int i = 0; i < n; ++i) e.script.append({0, ms, {}, ms * 1000LL});
    };
    const auto lossy = [&e](int n) {  // every fourth fails: 25%
      for (int i = 0; i < n; ++i)
        e.script.append(i % 4 == 0 ? EchoStep{IpStatus::ReqTimedOut, 0, {}}
                                   : EchoStep{0, 20, {}, 20'000});
    };
    answered(200, 20);  // 250 ms an echo: 50 s
    lossy(200);         // a loss spell
    answered(200, 20);
    answered(120, 400);  // a latency spell over the limit of 300 ms
    answered(80, 20);
    lossy(80);  // still open at the end
    // The computer sleeps for a minute at echo 760.
    e.onEcho = [&clocks](int index) {
      clocks.Pass(250);
      if (index == 760) clocks.Sleep(60'000);
    };
    EndBySessionAt(e, 880);
  };
  QByteArray logs[2];
  QList<QByteArray> lines[2];
  for (const bool degraded : {true, false}) {
    SCOPED_TRACE(degraded);
    const QString name = degraded ? QStringLiteral("on") : QStringLiteral("off");
    ASSERT_TRUE(QDir(folder.path()).mkdir(name));
    ASSERT_TRUE(QDir::setCurrent(folder.filePath(name)));
    FakeClocks clocks(QDateTime(QDate(2026, 12, 18), QTime(20, 10, 0)));
    ScriptedEchoEngine script;
    fill(script, clocks);
    QStringList arguments = {"--host", "127.0.0.1", "--size", "64", "--no-history",
                             "--log", folder.filePath(name + "/run.log")};
    arguments << (degraded ? QStringList{"--degraded-window", "10", "--degraded-rtt", "300"}
                           : QStringList{"--no-degraded"});
    const HeadlessOutcome outcome = RunHeadlessWith(arguments, script);
    EXPECT_EQ(outcome.status, HeadlessStatus::Stopped);
    logs[degraded] = ReadAll(folder.filePath(name + "/run.log"));
    lines[degraded] = outcome.lines;
  }
  const auto count = [](const QList<QByteArray>& printed, const QByteArray& start) {
    return std::count_if(printed.begin(), printed.end(),
                         [&](const QByteArray& l) { return l.startsWith("halvex: " + start); });
  };
  // The spells were there to be told: loss, latency, and loss again until the stop.
  EXPECT_EQ(count(lines[true], "Degraded from: "), 3) << lines[true].join('\n').toStdString();
  EXPECT_EQ(count(lines[true], "Degraded until: "), 3) << lines[true].join('\n').toStdString();
  EXPECT_EQ(count(lines[false], "Degraded"), 0);
  ASSERT_TRUE(logs[true].contains("Last Halvex was Stopped at")) << logs[true].toStdString();
  ASSERT_TRUE(logs[true].contains("Error # " + kTimedOut)) << logs[true].toStdString();
  EXPECT_EQ(logs[true].toStdString(), logs[false].toStdString());
  // Every other line, the footer's counts among them, is the same (but for
  // the log's folder).
  QList<QByteArray> others = lines[true];
  others.removeIf([](const QByteArray& l) { return l.startsWith("halvex: Degraded"); });
  ASSERT_FALSE(others.isEmpty());
  others.first().replace("/on/run.log", "/off/run.log");
  EXPECT_EQ(others.join('\n').toStdString(), lines[false].join('\n').toStdString());
  EXPECT_TRUE(lines[false].last().contains("Total:  879 ")) << lines[false].last().toStdString();
}

// The host's usual round trip comes from its history before the run, so
// the relative latency rule holds from the first window; without the
// history the run has too little of its own to call anything slow.
TEST_F(Headless, TheHistorysUsualRoundTripHoldsFromTheFirstWindow) {
  const QString historyPath = folder.filePath(QStringLiteral("history.sqlite"));
  const auto keep = [&historyPath](HeadlessSetup& setup) {
    setup.history = [&historyPath] { return std::make_unique<HistoryRecorder>(historyPath); };
    setup.usualSeed = [&historyPath](PingRun& run) {
      return std::make_unique<UsualRoundTripSeed>(run, historyPath);
    };
  };
  const QStringList arguments = {"--host", "127.0.0.1", "--no-log", "--degraded-window", "10"};
  {
    // Eleven minutes at 20 ms, an echo a second.
    FakeClocks clocks(QDateTime(QDate(2026, 12, 18), QTime(18, 0, 0)));
    ScriptedEchoEngine script;
    for (int i = 0; i < 660; ++i) script.script.append({0, 20, {}, 20'000});
    script.onEcho = [&clocks](int) { clocks.Pass(1000); };
    EndBySessionAt(script, 660);
    const HeadlessOutcome first = RunHeadlessWith(arguments, script, false, keep);
    ASSERT_EQ(first.status, HeadlessStatus::Stopped);
  }
  const UsualRoundTrip usual = ReadUsualRoundTrip(
      historyPath, QStringLiteral("127.0.0.1"),
      QDateTime(QDate(2026, 12, 18), QTime(19, 0, 0)).toMSecsSinceEpoch());
  ASSERT_TRUE(usual.medianUs.has_value()) << usual.error.toStdString() << " " << usual.answeredMs;
  EXPECT_EQ(*usual.medianUs, 20'000);
  for (const bool seeded : {true, false}) {
    SCOPED_TRACE(seeded);
    // An hour later, a minute at 90 ms: 4.5 times the usual and 70 ms above it.
    FakeClocks clocks(QDateTime(QDate(2026, 12, 18), QTime(19, 0, 0)));
    ScriptedEchoEngine script;
    for (int i = 0; i < 60; ++i) script.script.append({0, 90, {}, 90'000});
    script.onEcho = [&clocks](int) { clocks.Pass(1000); };
    EndBySessionAt(script, 60);
    const HeadlessOutcome second = RunHeadlessWith(
        arguments, script, false,
        seeded ? keep : std::function<void(HeadlessSetup&)>([&historyPath](HeadlessSetup& setup) {
          setup.history = [&historyPath] { return std::make_unique<HistoryRecorder>(historyPath); };
        }));
    const QByteArray all = second.lines.join('\n');
    if (seeded) {
      EXPECT_TRUE(all.contains("Degraded from: ")) << all.toStdString();
      EXPECT_TRUE(all.contains("(usual 20.0 ms)")) << all.toStdString();
    } else {
      EXPECT_FALSE(all.contains("Degraded")) << all.toStdString();
    }
  }
}

TEST(DegradedLines, StartWarnsEndNotifiesInTheLogsStamps) {
  QByteArray printed;
  StderrReporter report(CRegional(), true, [&printed](const QByteArray& l) { printed += l; });
  DegradedThresholds thresholds;
  thresholds.windowS = 60;
  report.SetDegradedThresholds(thresholds);
  const QDateTime began(QDate(2026, 12, 18), QTime(20, 10, 0));
  report.DegradedBegan({began, DegradedKind::Both, 7.25, 312'000, 15'000});
  DegradedSpell spell;
  spell.began = began;
  spell.ended = began.addSecs(95);
  spell.kind = DegradedKind::Both;
  spell.sent = 1200;
  spell.failed = 84;
  spell.lossPct = 7.0;
  spell.rttMedianUs = 15'300;
  spell.rttP95Us = 40'100;
  spell.worstLossPct = 12.0;
  spell.worstMedianUs = 320'000;
  report.DegradedEnded(spell);
  thresholds.fixedRttMs = 150;
  report.SetDegradedThresholds(thresholds);
  report.DegradedBegan({began, DegradedKind::Latency, 0, 200'000, std::nullopt});
  spell.ended = began.addSecs(58);
  spell.kept = false;
  report.DegradedEnded(spell);
  EXPECT_EQ(printed.toStdString(),
            "<4>halvex: Degraded from: 18/12/26 20:10:00  7.3% of echoes lost and median round "
            "trip 312.0 ms in the last 60 s (usual 15.0 ms)\n"
            "<5>halvex: Degraded until: 18/12/26 20:11:35  since 18/12/26 20:10:00 (95 s, "
            "both): 1200 sent, 84 failed (7.0%), round trip median 15.3 ms, p95 40.1 ms; worst "
            "window 12.0% lost, median 320.0 ms\n"
            "<4>halvex: Degraded from: 18/12/26 20:10:00  median round trip 200.0 ms in the "
            "last 60 s (limit 150 ms)\n"
            "<5>halvex: Degraded until: 18/12/26 20:10:58  since 18/12/26 20:10:00 (58 s), "
            "shorter than the window of 60 s: not kept\n");
}

}  // namespace
}  // namespace halvex::test
