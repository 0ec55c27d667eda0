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
                                bool journal = false) {
  const HeadlessOptionsReading reading = ReadHeadlessOptions(arguments);
  EXPECT_TRUE(reading.options) << reading.error.toStdString();
  if (!reading.options) return {};
  QByteArray printed;
  HeadlessSetup setup;
  setup.regional = CRegional();
  setup.journal = journal;
  setup.write = [&printed](const QByteArray& line) { printed += line; };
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

}  // namespace
}  // namespace halvex::test
