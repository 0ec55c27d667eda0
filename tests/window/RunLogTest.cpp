// The log a run leaves behind, compared byte for byte with text built here
// from the record layouts.
#include <QTest>
#include <csignal>

#include "WindowFixture.h"
#include "platform/SessionEndSignals.h"
#include "support/Polling.h"

namespace halvex::test {
namespace {

// Expected records, written out independently of the program's writers.
// The clock stands at 16 Dec 2026 15:30:05; the regional formats are C's.
const QByteArray kStar(111, '*');
const QByteArray kStamp = "16/12/26 15:30:05";
const QByteArray kRunTime = "12/16/26 - 15:30:05";

QByteArray Param(const QByteArray& host, const QByteArray& ip, const QByteArray& bytes = "8000",
                 const QByteArray& timeout = "500", const QByteArray& delayMs = "0") {
  return "Ping to : '" + host + "'    IP Address :" + ip + "      PacketSize = " + bytes +
         " bytes     TimeOut = " + timeout + "ms    Ping Delay = " + delayMs + "ms";
}

QByteArray Header(const QByteArray& param) {
  return "\r\n" + kStar + "\r\nLast Halvex was Started at " + kRunTime + "\r\n" + param + "\r\n\r\n";
}

QByteArray ErrorStart(const QByteArray& status) {
  return " \r\nError # " + status + "\r\n           Error was started at: " + kStamp +
         "\r\n                 Ping was OK at: ";
}

QByteArray Recovery(int streak = 0) {
  QByteArray r = kStamp + "\r\n";
  if (streak > 10)
    r += "Too many errors !!!  There were  " + QByteArray::number(streak) +
         "  continuous Errors      !!!!!!!!!!!!!!\r\n";
  return r;
}

QByteArray Footer(const QByteArray& param, int total, int pass, int fail, const QByteArray& pct,
                  bool tooMany = false) {
  QByteArray f = " \r\n \r\nLast Halvex was Stopped at " + kRunTime + "\r\n" + param + "\r\n" +
                 "Statistics:     Total:  " + QByteArray::number(total) + "      Pass:  " +
                 QByteArray::number(pass) + "      Fail: " + QByteArray::number(fail) +
                 "     %Fail: " + pct + "\r\n";
  if (tooMany) f += "!!! There were too many continuous Errors  -  Please check the LogFile\r\n";
  return f + kStar + "\r\n\r\n";
}

const QByteArray kTimedOut = "11010   [ ip req timed out ]";
const QByteArray kLocalParam = Param("127.0.0.1", "127.0.0.1");

using RunLog = WindowFixture;

// Compared as text, so a failure shows the lines that differ.
#define EXPECT_LOG(expected) EXPECT_EQ(LogBytes().toStdString(), QByteArray(expected).toStdString())

TEST_F(RunLog, CleanRunHasHeaderAndSevenLineFooter) {
  engine.after.status = 0;
  StopAt(3);
  StartRun();
  EXPECT_LOG(Header(kLocalParam) + Footer(kLocalParam, 4, 4, 0, "0.0000%"));
}

TEST_F(RunLog, StreakOfTenThenGoodEchoIsStampAlone) {
  Box("UserName")->setText("ops");
  engine.Add(1, 0);
  engine.Add(10, 11010);
  engine.Add(1, 0);
  StopAt(11);
  StartRun();
  EXPECT_LOG(Header(kLocalParam) + ErrorStart(kTimedOut) + Recovery() +
                            Footer(kLocalParam, 12, 2, 10, "83.3333%"));
  EXPECT_EQ(processes.started.size(), 1);
  EXPECT_FALSE(window->State().TooManyErrors);
}

TEST_F(RunLog, StreakOfElevenAddsTheTooManyErrorsLine) {
  Box("UserName")->setText("ops");
  engine.Add(1, 0);
  engine.Add(11, 11003);
  engine.Add(1, 0);
  StopAt(12);
  StartRun();
  EXPECT_LOG(Header(kLocalParam) + ErrorStart("11003   [ ip dest host unreachable ]") +
                            Recovery(11) + Footer(kLocalParam, 13, 2, 11, "84.6154%", true));
  EXPECT_EQ(processes.started.size(), 1);
}

TEST_F(RunLog, TwentyFiveFailuresAlertOnce) {
  Box("UserName")->setText("ops");
  engine.Add(1, 0);
  engine.Add(25, 11010);
  engine.Add(1, 0);
  StopAt(26);
  StartRun();
  EXPECT_EQ(processes.started.size(), 1);
  EXPECT_LOG(Header(kLocalParam) + ErrorStart(kTimedOut) + Recovery(25) +
                            Footer(kLocalParam, 27, 2, 25, "92.5926%", true));
}

TEST_F(RunLog, StreakOpenAtTheEndLeavesTheOpenLineToTheFooter) {
  engine.Add(1, 0);
  engine.after.status = 11010;
  StopAt(3);
  StartRun();
  const QByteArray log = LogBytes();
  EXPECT_EQ(log, Header(kLocalParam) + ErrorStart(kTimedOut) + Footer(kLocalParam, 4, 1, 3, "75.0000%"));
  EXPECT_TRUE(log.contains("Ping was OK at:  \r\n \r\nLast Halvex was Stopped"));
}

TEST_F(RunLog, LoggingSwitchedOffMidRunWritesNothingMore) {
  engine.Add(1, 0);
  engine.Add(2, 11010);
  engine.At(2, [this] { Later([this] { Find<QCheckBox>("LogFileYesNo")->click(); }); });
  engine.Add(2, 0);
  engine.Add(1, 11010);
  StopAt(5);
  StartRun();
  EXPECT_LOG(Header(kLocalParam) + ErrorStart(kTimedOut));
  EXPECT_EQ(Text("Percentage"), "50.0000%");  // the footer's rate is still refreshed
}

TEST_F(RunLog, LoggingSwitchedBackOnResumesInTheSameFile) {
  engine.Add(2, 0);
  engine.Add(2, 11010);  // the streak opens while logging is off
  engine.Add(1, 0);      // its recovery is written without the error-start record
  engine.At(1, [this] { Later([this] { Find<QCheckBox>("LogFileYesNo")->click(); }); });
  engine.At(3, [this] { Later([this] { Find<QCheckBox>("LogFileYesNo")->click(); }); });
  StopAt(4);
  StartRun();
  EXPECT_LOG(Header(kLocalParam) + Recovery() + Footer(kLocalParam, 5, 3, 2, "40.0000%"));
}

TEST_F(RunLog, StopAfterFirstErrorWritesTheErrorStartAndTheFooter) {
  Find<QCheckBox>("StopAfterError")->setChecked(true);
  engine.Add(2, 0);
  engine.Add(1, 11002);
  engine.after.status = 0;
  StartRun();
  EXPECT_LOG(Header(kLocalParam) + ErrorStart("11002   [ ip dest net unreachable ]") +
                            Footer(kLocalParam, 3, 2, 1, "33.3333%"));
}

// The first echo's -1 ends the run at once: one counted failure, its
// error-start record, the footer, and no second echo.
TEST_F(RunLog, BadAddressIsOneFailureAndTheEnd) {
  engine.after.status = -1;
  StartRun("abc");
  const QByteArray param = Param("abc", "abc");
  EXPECT_LOG(Header(param) + ErrorStart("-1   [ inet_addr: bad IP format ]") +
                            Footer(param, 1, 0, 1, "100.0000%"));
  EXPECT_EQ(engine.sent.size(), 1);
  EXPECT_EQ(Text("PingStatus"), "-1   [ inet_addr: bad IP format ]");
  EXPECT_FALSE(window->Timer1().isActive());
}

// An outage under way at Start Ping: its record opens at the first echo and
// the footer counts every echo lost.
TEST_F(RunLog, OutageAtTheStartIsOneStreakFromTheFirstEcho) {
  engine.Add(3, 11010);
  engine.Add(2, 0);
  StopAt(4);
  StartRun();
  EXPECT_LOG(Header(kLocalParam) + ErrorStart(kTimedOut) + Recovery() +
             Footer(kLocalParam, 5, 2, 3, "60.0000%"));
}

TEST_F(RunLog, StopAfterFirstErrorAppliesToTheFirstEcho) {
  Find<QCheckBox>("StopAfterError")->setChecked(true);
  engine.Add(1, 11002);
  engine.after.status = 0;
  StopAt(3);  // ends the run should the rule fail to
  StartRun();
  EXPECT_EQ(engine.sent.size(), 1);
  EXPECT_LOG(Header(kLocalParam) + ErrorStart("11002   [ ip dest net unreachable ]") +
             Footer(kLocalParam, 1, 0, 1, "100.0000%"));
  EXPECT_TRUE(window->Timer1().isActive());
}

// The first echo is the streak's first failure: the alert goes out at the
// loop's 9th, and an 11th makes too many errors.
TEST_F(RunLog, FirstEchoCountsTowardTheAlertAndTooManyErrors) {
  Box("UserName")->setText("ops");
  engine.Add(11, 11010);
  engine.Add(1, 0);
  engine.At(9, [this] { EXPECT_TRUE(processes.started.isEmpty()); });
  engine.At(10, [this] {
    EXPECT_EQ(processes.started.size(), 1);
    EXPECT_FALSE(window->State().TooManyErrors);
  });
  StopAt(11);
  StartRun();
  EXPECT_EQ(processes.started.size(), 1);
  EXPECT_TRUE(window->State().TooManyErrors);
  EXPECT_LOG(Header(kLocalParam) + ErrorStart(kTimedOut) + Recovery(11) +
             Footer(kLocalParam, 12, 1, 11, "91.6667%", true));
}

TEST_F(RunLog, StopDuringTheStartSequenceGivesHeaderFirstEchoAndFooter) {
  engine.after.status = 0;
  Later([this] { Click("StopPing"); });
  StartRun();
  EXPECT_EQ(engine.sent.size(), 1);
  EXPECT_LOG(Header(kLocalParam) + Footer(kLocalParam, 1, 1, 0, "0.0000%"));
}

TEST_F(RunLog, FooterRoundsAnExactTieAwayFromZero) {
  // 1 failure of 128 echoes is 0.78125 % exactly.
  engine.Add(1, 0);
  engine.Add(1, 11010);
  engine.after.status = 0;
  StopAt(127);
  StartRun();
  EXPECT_EQ(Text("Percentage"), "0.7813%");
  EXPECT_LOG(Header(kLocalParam) + ErrorStart(kTimedOut) + Recovery() +
             Footer(kLocalParam, 128, 127, 1, "0.7813%"));
}

TEST_F(RunLog, ParameterLineShowsTheBoxesAfterNormalising) {
  Box("Bytes2Send")->setText("64");
  Box("TimeOut")->setText("250");
  Box("DelayCount")->setText("5");
  StopAt(1);
  StartRun();
  const QByteArray param = Param("127.0.0.1", "127.0.0.1", "64", "250", "50");
  EXPECT_LOG(Header(param) + Footer(param, 2, 2, 0, "0.0000%"));
}

TEST_F(RunLog, EightLineFooterOnceTooManyErrorsWasSetEarlier) {
  engine.Add(1, 0);
  engine.Add(11, 11010);
  engine.Add(1, 0);
  StopAt(12);
  StartRun();
  ASSERT_TRUE(window->State().TooManyErrors);
  QFile::remove(window->State().LogFilePath);
  engine.sent.clear();
  engine.script.clear();
  StopAt(1);
  StartRun();
  EXPECT_LOG(Header(kLocalParam) + Footer(kLocalParam, 2, 2, 0, "0.0000%", true));
}

TEST_F(RunLog, ExitDuringARunWritesExactlyOneFooterAndEndsAtOnce) {
  engine.after.status = 0;
  engine.At(3, [this] { Later([this] { Click("ExitButton"); }); });
  StartRun();
  EXPECT_TRUE(window->Ending());
  EXPECT_EQ(engine.sent.size(), 4);
  EXPECT_EQ(engine.cleanupCalls, 0);       // no end phase
  EXPECT_TRUE(Text("StopTime").isEmpty());  // its stop stamp neither
  // The yield that saw the exit returned at once: echo 3 was never counted.
  EXPECT_LOG(Header(kLocalParam) + Footer(kLocalParam, 3, 3, 0, "0.0000%"));
  const QString path = window->State().LogFilePath;
  window.reset();  // the window's destruction adds no second footer
  QFile log(path);
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_EQ(log.readAll().count("Last Halvex was Stopped"), 1);
}

// Exit clicked inside the wait of a failing echo (the first, or one of the
// loop): the footer is the last thing written, and the echo in flight is
// judged by nothing, neither counted nor recorded.
class ExitInsideAWait : public RunLog, public ::testing::WithParamInterface<int> {};

TEST_P(ExitInsideAWait, OfAFailingEchoWritesNothingAfterTheFooter) {
  const int exitAt = GetParam();
  {
    engine.after.status = 11010;
    engine.At(exitAt, [this] { Click("ExitButton"); });
    StartRun();
    EXPECT_TRUE(window->Ending());
    EXPECT_EQ(engine.sent.size(), exitAt + 1);
    const QByteArray log = LogBytes();
    EXPECT_EQ(log.count("Last Halvex was Stopped"), 1);
    EXPECT_TRUE(log.endsWith(QByteArray(111, '*') + "\r\n\r\n")) << log.toStdString();
    // Echoes before the one in flight opened the streak; that one adds nothing.
    EXPECT_EQ(log.count("Error # "), exitAt == 0 ? 0 : 1) << log.toStdString();
    EXPECT_EQ(Text("BadPing"), QString::number(exitAt));
  }
}

// The start sequence's first echo, and an echo of the loop.
INSTANTIATE_TEST_SUITE_P(FirstAndLoop, ExitInsideAWait, ::testing::Values(0, 2));

TEST_F(RunLog, ClosingTheWindowDuringAPauseWritesExactlyOneFooter) {
  Box("DelayCount")->setText("5");
  engine.Add(1, 0);
  engine.Add(1, 11010);
  engine.after.status = 0;
  engine.At(1, [this] { QTimer::singleShot(20, [this] { window->close(); }); });
  StartRun();
  EXPECT_TRUE(window->Ending());
  EXPECT_EQ(engine.sent.size(), 2);
  EXPECT_EQ(engine.cleanupCalls, 0);
  const QByteArray param = Param("127.0.0.1", "127.0.0.1", "8000", "500", "50");
  EXPECT_LOG(Header(param) + ErrorStart(kTimedOut) + Footer(param, 2, 1, 1, "50.0000%"));
  const QString path = window->State().LogFilePath;
  window.reset();  // the window's destruction adds no second footer
  QFile log(path);
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_EQ(log.readAll().count("Last Halvex was Stopped"), 1);
}

TEST_F(RunLog, CloseDuringTheStartSequenceWritesNothingAndSendsNothing) {
  Later([this] { window->close(); });
  StartRun();
  EXPECT_TRUE(window->Ending());
  EXPECT_TRUE(engine.sent.isEmpty());
  // The run ended before its header: nothing of it is written, and the
  // reserved default log that got no record is not left behind.
  EXPECT_FALSE(QFile::exists(folder.filePath("HalvexLog.txt")));
}

// The program ends inside the name lookup of a run (Exit, the close box, a
// logout): that run never wrote its header, so it writes nothing, neither
// on a first run nor after a finished one whose footer is already there.
struct LookupEnd {
  const char* name;
  bool runBefore;
  enum { Exit, Close, SessionEnd } how;
};
class EndInsideTheNameLookup : public RunLog, public ::testing::WithParamInterface<LookupEnd> {};

TEST_P(EndInsideTheNameLookup, WritesNothingOfThatRun) {
  const LookupEnd end = GetParam();
  if (end.how == LookupEnd::SessionEnd) CloseOnSessionEnd(*window);
  engine.after.status = 0;
  QByteArray before;
  if (end.runBefore) {
    StopAt(2);
    StartRun();
    before = LogBytes();
    ASSERT_EQ(before.toStdString(),
              (Header(kLocalParam) + Footer(kLocalParam, 3, 3, 0, "0.0000%")).toStdString());
  }
  Find<QCheckBox>("IPOnly")->setChecked(false);  // names are looked up
  engine.resolvedAddress = QStringLiteral("127.0.0.2");
  engine.onLookup = [&] {
    switch (end.how) {
      case LookupEnd::Exit:
        Click("ExitButton");
        break;
      case LookupEnd::Close:
        window->close();
        break;
      case LookupEnd::SessionEnd:
        ASSERT_EQ(raise(SIGTERM), 0);
        // The signal reaches the window through the event loop.
        WaitFor([&] { return window->Ending(); }, 5000);
        break;
    }
  };
  const qsizetype sentBefore = engine.sent.size();
  StartRun(QStringLiteral("slow.example"));
  EXPECT_TRUE(window->Ending());
  EXPECT_EQ(engine.lookedUp, QStringList{"slow.example"});
  EXPECT_EQ(engine.sent.size(), sentBefore);
  if (end.runBefore)
    EXPECT_LOG(before);
  else
    EXPECT_FALSE(QFile::exists(folder.filePath("HalvexLog.txt"))) << LogBytes().toStdString();
  window.reset();  // nor does the window's destruction write anything
  if (end.runBefore)
    EXPECT_EQ(ReadAll(folder.filePath("HalvexLog.txt")).toStdString(), before.toStdString());
  else
    EXPECT_FALSE(QFile::exists(folder.filePath("HalvexLog.txt")));
}

INSTANTIATE_TEST_SUITE_P(
    ExitCloseAndLogout, EndInsideTheNameLookup,
    ::testing::Values(LookupEnd{"ExitFirstRun", false, LookupEnd::Exit},
                      LookupEnd{"ExitAfterARun", true, LookupEnd::Exit},
                      LookupEnd{"CloseAfterARun", true, LookupEnd::Close},
                      LookupEnd{"SessionEndFirstRun", false, LookupEnd::SessionEnd},
                      LookupEnd{"SessionEndAfterARun", true, LookupEnd::SessionEnd}),
    [](const ::testing::TestParamInfo<LookupEnd>& info) { return std::string(info.param.name); });

TEST_F(RunLog, RecordsWaitWhileTheLogFolderIsGoneAndArriveInOrder) {
  // The log lives in a folder that disappears mid-run (a network share
  // dropping, a removable disk pulled) and comes back later.
  QDir base(folder.path());
  ASSERT_TRUE(base.mkdir("logs"));
  const QString path = base.filePath("logs/run.txt");
  window->SetLogFilePath(path);
  engine.Add(2, 0);
  engine.Add(3, 11010);  // its error-start record cannot be written
  engine.Add(1, 0);      // nor its recovery
  engine.Add(1, 11002);  // written, after the two that waited
  engine.Add(1, 0);
  engine.At(1, [&] { ASSERT_TRUE(base.rename("logs", "away")); });
  engine.At(6, [&] {
    EXPECT_EQ(window->LogRecordsWaiting(), 2);
    ASSERT_TRUE(base.rename("away", "logs"));
  });
  StopAt(7);
  StartRun();
  EXPECT_EQ(window->LogRecordsWaiting(), 0);
  EXPECT_LOG(Header(kLocalParam) + ErrorStart(kTimedOut) + Recovery() +
                            ErrorStart("11002   [ ip dest net unreachable ]") + Recovery() +
                            Footer(kLocalParam, 8, 4, 4, "50.0000%"));
}

}  // namespace
}  // namespace halvex::test
