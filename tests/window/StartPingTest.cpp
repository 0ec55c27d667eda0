// The Start Ping sequence: settings, locking, the first echo and the
// failure path when no echo can be sent at all.
#include <QApplication>
#include <QTest>

#include "WindowFixture.h"
#include "window/WindowHelpers.h"
#include "echo/RawSocketHelper.h"
#include "support/StderrCapture.h"

namespace halvex::test {
namespace {

using StartPing = WindowFixture;

TEST_F(StartPing, NormalisesTheSettingsAndLocksThemForTheRun) {
  Box("Bytes2Send")->setText("9000");
  Box("TimeOut")->setText("0");  // the box itself already makes this 500
  Box("DelayCount")->setText("150");
  bool checkedDuringRun = false;
  engine.At(1, [&] {
    checkedDuringRun = true;
    EXPECT_EQ(Text("Bytes2Send"), "8000");
    EXPECT_EQ(Text("TimeOut"), "500");
    EXPECT_EQ(Text("DelayCount"), "100");
    EXPECT_EQ(window->State().PacketSize, 8000);
    EXPECT_EQ(window->State().PingTimeout, 500);
    EXPECT_TRUE(Box("Bytes2Send")->isReadOnly());
    EXPECT_TRUE(Box("TimeOut")->isReadOnly());
    EXPECT_TRUE(Box("DelayCount")->isReadOnly());
    EXPECT_TRUE(Find<QComboBox>("IPList")->lineEdit()->isReadOnly());
    EXPECT_FALSE(Find<QPushButton>("SaveLogFile")->isEnabled());
    EXPECT_FALSE(Find<QCheckBox>("IPOnly")->isEnabled());
    EXPECT_TRUE(Find<QCheckBox>("LogFileYesNo")->isEnabled());
    EXPECT_FALSE(Box("UserName")->isReadOnly());
    EXPECT_FALSE(Box("Data2Send")->isReadOnly());
    EXPECT_TRUE(Find<QPushButton>("StartPing")->isHidden());
    EXPECT_FALSE(Find<QPushButton>("StopPing")->isHidden());
    EXPECT_EQ(window->windowTitle(), "10.1.2.3   Halvex   V1.2.0.0");
    EXPECT_EQ(Text("StartTime"), "12/16/26  15:30:05");
    EXPECT_EQ(engine.sent.back().timeoutMs, 500);
    Click("StopPing");
  });
  StartRun("10.1.2.3");
  ASSERT_TRUE(checkedDuringRun);
  EXPECT_EQ(engine.sent[0].address, "10.1.2.3");
  EXPECT_EQ(engine.sent[0].payload.size(), 8000);
  // The run has ended: everything is given back, the caption stays.
  EXPECT_FALSE(Box("Bytes2Send")->isReadOnly());
  EXPECT_FALSE(Find<QComboBox>("IPList")->lineEdit()->isReadOnly());
  EXPECT_TRUE(Find<QPushButton>("SaveLogFile")->isEnabled());
  EXPECT_TRUE(Find<QCheckBox>("IPOnly")->isEnabled());
  EXPECT_FALSE(Find<QPushButton>("StartPing")->isHidden());
  EXPECT_TRUE(Find<QPushButton>("StopPing")->isHidden());
  EXPECT_EQ(window->windowTitle(), "10.1.2.3   Halvex   V1.2.0.0");
  EXPECT_EQ(Text("StopTime"), "12/16/26  15:30:05");
  EXPECT_EQ(engine.initializeCalls, 1);
  EXPECT_EQ(engine.cleanupCalls, 1);
}

TEST_F(StartPing, BoxesTable) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      // Bytes2Send, DelayCount typed -> shown
      {"0", "32", "0"}, {"", "32", "0"}, {"abc", "32", "0"}, {"1", "1", "1"},
      {"2.5", "2", "2"}, {"3.5", "4", "4"}, {"12 34", "1234", "100"},
  };
  for (const auto& [typed, bytes, delay] : cases) {
    engine.sent.clear();
    Later([this] { Click("StopPing"); });
    Box("Bytes2Send")->setText(QString::fromLatin1(typed));
    Box("DelayCount")->setText(QString::fromLatin1(typed));
    StartRun();
    EXPECT_EQ(Text("Bytes2Send"), bytes) << typed;
    EXPECT_EQ(Text("DelayCount"), delay) << typed;
    ASSERT_EQ(engine.sent.size(), 1) << typed;
    EXPECT_EQ(engine.sent[0].payload.size(), Text("Bytes2Send").toInt()) << typed;
  }
}

TEST_F(StartPing, GoodFirstEchoShowsOneBeforeTheLoopCounts) {
  engine.Add(1, 0);
  engine.At(1, [this] {
    EXPECT_EQ(Text("GoodPing"), "1");
    EXPECT_EQ(Text("BadPing"), "0");
    EXPECT_TRUE(Text("MaxReplyTime").isEmpty());
    Click("StopPing");
  });
  StartRun();
  EXPECT_EQ(Text("GoodPing"), "2");
}

// An outage already under way at Start Ping is an outage: the first echo
// is judged like the loop's echoes.
TEST_F(StartPing, FailedFirstEchoIsCountedAndShownBeforeTheLoopBegins) {
  engine.Add(1, 11010);
  engine.Add(1, 0, 4);
  engine.At(1, [this] {
    EXPECT_EQ(Text("GoodPing"), "0");
    EXPECT_EQ(Text("BadPing"), "1");
    EXPECT_EQ(Text("PingStatus"), "11010   [ ip req timed out ]");
    EXPECT_EQ(Text("Percentage"), "100.0000%");
    EXPECT_EQ(Back(Box("BadPing")), Colours::Red);
    EXPECT_EQ(Fore(Box("BadPing")), Colours::Black);
    EXPECT_EQ(Back(Box("GoodPing")), Colours::LightGrey);
    Click("StopPing");
  });
  StartRun();
  ASSERT_EQ(engine.sent.size(), 2);
  EXPECT_EQ(Text("GoodPing"), "1");
  EXPECT_EQ(Text("BadPing"), "1");
  EXPECT_EQ(Text("Percentage"), "50.0000%");
  EXPECT_EQ(Text("MaxReplyTime"), "4ms");
}

// Stopped during the start sequence, the run still counts its one echo.
TEST_F(StartPing, FailedFirstEchoCountsAlsoWhenTheRunIsStoppedBeforeTheLoop) {
  engine.Add(1, 11003);
  Later([this] { Click("StopPing"); });
  StartRun();
  ASSERT_EQ(engine.sent.size(), 1);
  EXPECT_EQ(Text("GoodPing"), "0");
  EXPECT_EQ(Text("BadPing"), "1");
  EXPECT_EQ(Text("PingStatus"), "11003   [ ip dest host unreachable ]");
}

TEST_F(StartPing, FirstPayloadIsTheSequenceByteOrTheConstantByte) {
  Box("Bytes2Send")->setText("100");
  StopAt(1);
  StartRun();
  ASSERT_GE(engine.sent.size(), 2);
  EXPECT_EQ(engine.sent[0].payload, QByteArray(100, 1));
  EXPECT_EQ(engine.sent[1].payload, QByteArray(100, 2));

  engine.sent.clear();
  engine.script.clear();
  Find<QRadioButton>("DataType1")->setChecked(true);
  Box("Data2Send")->setText("a5");
  StopAt(1);
  StartRun();
  ASSERT_GE(engine.sent.size(), 2);
  EXPECT_EQ(engine.sent[0].payload, QByteArray(100, char(0xA5)));
  EXPECT_EQ(engine.sent[1].payload, QByteArray(100, char(0xA5)));
}

TEST_F(StartPing, SocketsThatDoNotStartShowTheMessageAndStartNoRun) {
  window->show();
  QApplication::setActiveWindow(window.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  Box("UserName")->setFocus();
  engine.socketsStart = false;
  engine.socketsProblem = QStringLiteral("Operation not permitted");
  Box("Bytes2Send")->setText("9000");
  Box("DelayCount")->setText("-3");
  StderrCapture errors;
  StartRun("127.0.0.1");
  // A terminal hears the same, main text first.
  EXPECT_TRUE(errors.Text().startsWith(
      "Windows Sockets for 32 bit Windows is not successfully responding.\nThe system refused "
      "an ICMP socket: Operation not permitted."))
      << errors.Text().toStdString();
  ASSERT_EQ(boxes.shown.size(), 1);
  EXPECT_EQ(boxes.shown[0].text, "Windows Sockets for 32 bit Windows is not successfully responding.");
  EXPECT_EQ(boxes.shown[0].title, "Halvex");
  EXPECT_EQ(boxes.shown[0].icon, MessageIcon::None);
  // Under the main text: the system's reason and the two ways to allow ICMP.
  const QString advice = boxes.shown[0].informative;
  EXPECT_TRUE(advice.startsWith("The system refused an ICMP socket: Operation not permitted."))
      << advice.toStdString();
  EXPECT_TRUE(advice.contains("echo 'net.ipv4.ping_group_range = 0 2147483647' | sudo tee "
                              "/etc/sysctl.d/60-ping.conf\n    sudo sysctl --system"));
  // The capability is the ICMP helper's alone, never a Qt program's; each
  // command stays on one line, and the installed manual page is named.
  const QString helper = QString::fromStdString(IcmpHelperProgram());
  EXPECT_TRUE(helper.endsWith("/halvex-icmp")) << helper.toStdString();
  EXPECT_TRUE(advice.contains("\n    sudo setcap cap_net_raw+ep " + helper + "\n"))
      << advice.toStdString();
  EXPECT_EQ(advice.count("setcap"), 1) << advice.toStdString();
  EXPECT_FALSE(advice.contains(QCoreApplication::applicationFilePath()));
  EXPECT_TRUE(advice.contains("\"man halvex\"")) << advice.toStdString();
  EXPECT_FALSE(advice.contains("README")) << advice.toStdString();
  EXPECT_TRUE(engine.sent.isEmpty());
  EXPECT_EQ(Text("Bytes2Send"), "8000");
  EXPECT_EQ(Text("DelayCount"), "0");
  EXPECT_FALSE(Find<QPushButton>("StartPing")->isHidden());
  EXPECT_FALSE(Box("Bytes2Send")->isReadOnly());
  EXPECT_EQ(Back(Box("GoodPing")), Colours::LightGrey);
  EXPECT_EQ(Fore(Box("GoodPing")), Colours::GreenOnGrey);  // the form's green, darkened until it reads
  EXPECT_EQ(Back(Box("BadPing")), Colours::LightGrey);
  EXPECT_EQ(Fore(Box("BadPing")), Colours::RedOnGrey);
  EXPECT_EQ(QApplication::focusWidget(), Find<QComboBox>("IPList"));
  EXPECT_TRUE(window->Timer1().isActive());  // it keeps ticking on the old counts
  EXPECT_EQ(LogBytes(), QByteArray()) << "no record";
  EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(StartPing, SocketsThatDoNotStopCleanlyWarnAtTheEnd) {
  engine.cleanupSucceeds = false;
  StopAt(1);
  StartRun();
  ASSERT_EQ(boxes.shown.size(), 1);
  EXPECT_EQ(boxes.shown[0].text, "Windows Sockets error occurred in Cleanup.");
  EXPECT_EQ(boxes.shown[0].icon, MessageIcon::Exclamation);
  EXPECT_EQ(boxes.shown[0].title, "Halvex");
  // The run still ends completely.
  EXPECT_FALSE(Find<QPushButton>("StartPing")->isHidden());
  EXPECT_TRUE(LogBytes().contains("Last Halvex was Stopped"));
}

TEST_F(StartPing, HostNamesAreResolvedOnceWhenAllowed) {
  Find<QCheckBox>("IPOnly")->click();
  engine.resolvedAddress = "127.0.0.9";
  StopAt(3);
  StartRun(" myhost ");
  EXPECT_EQ(engine.lookedUp, QStringList{" myhost "});
  EXPECT_EQ(Text("HostIp"), "127.0.0.9");
  for (const SentEcho& echo : engine.sent) EXPECT_EQ(echo.address, "127.0.0.9");
  EXPECT_EQ(window->windowTitle(), " myhost    Halvex   V1.2.0.0");
}

TEST_F(StartPing, AnUnresolvedNameEndsTheRunAfterItsFirstEcho) {
  Find<QCheckBox>("IPOnly")->click();
  engine.resolvedAddress = "";
  engine.after.status = -1;
  StartRun("nowhere.invalid");
  EXPECT_EQ(engine.sent.size(), 1);
  EXPECT_EQ(Text("BadPing"), "1");
  EXPECT_EQ(Text("GoodPing"), "0");
  EXPECT_EQ(Text("PingStatus"), "-1   [ inet_addr: bad IP format ]");
  EXPECT_EQ(Text("Percentage"), "100.0000%");
  EXPECT_FALSE(window->Timer1().isActive());
}

TEST_F(StartPing, BitRateReferenceDoesNotJumpBetweenRuns) {
  // A first run leaves GoodCount at 5.
  StopAt(4);
  StartRun();
  ASSERT_EQ(window->State().GoodCount, 5);
  // A tick while the next run's start sequence yields measures from there.
  QString rateDuringStart;
  Later([&] {
    window->Timer1Tick();
    rateDuringStart = Text("PingRate");
  });
  StopAt(0);
  engine.sent.clear();
  StartRun();
  EXPECT_EQ(rateDuringStart, "0.000Mbps");
}

}  // namespace
}  // namespace halvex::test
