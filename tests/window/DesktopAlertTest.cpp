// The ping run's desktop notifications as a private session bus carries
// them to a recording notification service: the alert at the 10th failure
// of a streak (whatever the console message's box says), the notification
// that replaces it when the host answers again or when watching ends without
// an answer (Stop Ping, Exit, a sleep of the computer), and runs that go on
// unchanged when the service is missing or never answers.
#include <QCheckBox>
#include <QTest>
#include <functional>
#include <memory>

#include "WindowFixture.h"
#include "graph/GraphWindow.h"
#include "support/NotificationBus.h"
#include "support/Polling.h"
#include "support/StderrCapture.h"

namespace halvex::test {
namespace {

const QString kTimedOut = QStringLiteral("11010   [ ip req timed out ]");
const QString kFailure = QStringLiteral("Halvex: a desktop notification could not be shown: ");

QString AlertBody(const QString& since, const QString& status = kTimedOut) {
  return QStringLiteral("10 failed pings in a row since ") + since +
         QStringLiteral(". Last error: ") + status;
}
QString RecoveryBody(const QString& from, const QString& to, int failures) {
  return QStringLiteral("Down from %1 to %2: %3 failed pings.").arg(from, to).arg(failures);
}

class DesktopAlert : public WindowFixture {
 protected:
  void SetUp() override {
    ASSERT_EQ(bus.Error(), QString());
    service = std::make_unique<FakeNotificationService>(bus.Address());
    ASSERT_TRUE(service->Registered());
    WindowFixture::SetUp();
  }

  void CheckAlertBox() {
    auto* box = Find<QCheckBox>("NetSend");
    QTest::mouseClick(box, Qt::LeftButton);
    ASSERT_TRUE(box->isChecked());
  }
  // Moves the clock when echo `index` is sent.
  void ClockAt(int index, QTime time) {
    engine.At(index, [this, time] { clock.now.setTime(time); });
  }
  // Waits for the calls the run sent; a later call would come after them.
  QList<NotifyCall> Calls(int expected) {
    EXPECT_TRUE(service->WaitForCalls(expected));
    return service->Calls();
  }

  void ExpectAlert(const NotifyCall& call, const QString& host, const QString& body) {
    EXPECT_EQ(call.appName, "Halvex");
    EXPECT_EQ(call.appIcon, "io.github.halvex.halvex");
    EXPECT_EQ(call.hints.value("desktop-entry").toString(), "io.github.halvex.halvex");
    EXPECT_EQ(call.summary, QStringLiteral("Halvex: ") + host + QStringLiteral(" does not answer"));
    EXPECT_EQ(call.body, body);
    EXPECT_EQ(call.replacesId, 0u);
    EXPECT_EQ(call.hints.value("urgency").value<uchar>(), 2);
    EXPECT_EQ(call.expireTimeout, 0);
  }
  void ExpectRecovery(const NotifyCall& call, const NotifyCall& alert, const QString& host,
                      const QString& body) {
    EXPECT_EQ(call.appName, "Halvex");
    EXPECT_EQ(call.summary, QStringLiteral("Halvex: ") + host + QStringLiteral(" answers again"));
    EXPECT_EQ(call.body, body);
    EXPECT_NE(alert.answeredId, 0u);
    EXPECT_EQ(call.replacesId, alert.answeredId);
    EXPECT_EQ(call.hints.value("urgency").value<uchar>(), 1);
    EXPECT_EQ(call.expireTimeout, -1);
  }

  PrivateSessionBus bus;
  std::unique_ptr<FakeNotificationService> service;
};

TEST_F(DesktopAlert, TenthFailureAlertsOnceAndTheGoodEchoReplacesIt) {
  CheckAlertBox();
  engine.Add(1, 0);
  engine.Add(20, 11010);  // loop echoes 1 to 20
  engine.Add(3, 0);
  // Sent with the 11th failure's echo: the alert went out at the 10th.
  bool alertedByEleventh = false;
  engine.At(11, [&] { alertedByEleventh = service->WaitForCalls(1); });
  ClockAt(21, QTime(15, 31, 0));
  StopAt(23);
  StartRun();

  EXPECT_TRUE(alertedByEleventh);
  const QList<NotifyCall> calls = Calls(2);
  ASSERT_EQ(calls.size(), 2);
  ExpectAlert(calls[0], "127.0.0.1", AlertBody("16/12/26 15:30:05"));
  ExpectRecovery(calls[1], calls[0], "127.0.0.1",
                 RecoveryBody("16/12/26 15:30:05", "16/12/26 15:31:00", 20));
  // The console message still goes out, once.
  EXPECT_EQ(processes.started.size(), 1);
  EXPECT_TRUE(LogBytes().contains("Ping was OK at: 16/12/26 15:31:00\r\n"));
}

// A streak of nine gives no notification, then one of ten does: the calls
// the service receives are the second streak's alone.
TEST_F(DesktopAlert, NineFailuresGiveNoNotification) {
  CheckAlertBox();
  engine.Add(1, 0);
  engine.Add(9, 11010);
  engine.Add(1, 0);
  const int second = 11;  // first failure of the second streak
  engine.Add(10, 11003);
  engine.Add(2, 0);
  ClockAt(second, QTime(15, 40, 0));
  ClockAt(second + 10, QTime(15, 41, 30));
  StopAt(second + 11);
  StartRun();

  const QList<NotifyCall> calls = Calls(2);
  ASSERT_EQ(calls.size(), 2);
  ExpectAlert(calls[0], "127.0.0.1",
              AlertBody("16/12/26 15:40:00", "11003   [ ip dest host unreachable ]"));
  ExpectRecovery(calls[1], calls[0], "127.0.0.1",
                 RecoveryBody("16/12/26 15:40:00", "16/12/26 15:41:30", 10));
}

// The console message's box governs the console message alone: a user who
// never checked it is alerted on the desktop all the same.
TEST_F(DesktopAlert, AlertComesWithTheConsoleBoxUnchecked) {
  ASSERT_FALSE(Find<QCheckBox>("NetSend")->isChecked());
  engine.Add(1, 0);
  engine.Add(12, 11010);
  engine.Add(2, 0);
  ClockAt(13, QTime(15, 31, 0));
  StopAt(14);
  StartRun();

  const QList<NotifyCall> calls = Calls(2);
  ASSERT_EQ(calls.size(), 2);
  ExpectAlert(calls[0], "127.0.0.1", AlertBody("16/12/26 15:30:05"));
  ExpectRecovery(calls[1], calls[0], "127.0.0.1",
                 RecoveryBody("16/12/26 15:30:05", "16/12/26 15:31:00", 12));
  EXPECT_TRUE(processes.started.isEmpty());
}

// An announced outage that ends without an answer: the alert, never meant to
// expire, gives way to a notice that says why watching ended, and expires.
void ExpectEndedWithoutAnswer(const NotifyCall& call, const NotifyCall& alert,
                              const QString& summary, const QString& body) {
  EXPECT_EQ(call.appName, "Halvex");
  EXPECT_EQ(call.summary.toStdString(), summary.toStdString());
  EXPECT_EQ(call.body.toStdString(), body.toStdString());
  EXPECT_NE(alert.answeredId, 0u);
  EXPECT_EQ(call.replacesId, alert.answeredId);
  EXPECT_EQ(call.hints.value("urgency").value<uchar>(), 1);
  EXPECT_EQ(call.expireTimeout, -1);
}

// A judge that says what it is told to.
class SayingJudge : public OutageJudge {
 public:
  OutageWhere soFar, atEnd;
  OutageWhere WhereSoFar() const override { return soFar; }
  OutageWhere EndOutage(const QDateTime&) override { return atEnd; }
};

// Where the path was probed, the alert says what its hops showed so far and
// the recovery gives the verdict.
TEST_F(DesktopAlert, TheAlertSaysWhatTheHopsShowedAndTheRecoveryTheVerdict) {
  SayingJudge judge;
  judge.soFar.probed = true;
  judge.soFar.gateway = {QStringLiteral("192.168.1.1"), 9, 9};
  judge.atEnd = judge.soFar;
  judge.atEnd.verdict = PathVerdict::Provider;
  judge.atEnd.gateway = {QStringLiteral("192.168.1.1"), 42, 42};
  judge.atEnd.provider = {QStringLiteral("100.64.0.1"), 42, 0};
  window->SetOutageJudge(&judge);
  engine.Add(1, 0);
  engine.Add(12, 11010);
  engine.Add(2, 0);
  ClockAt(13, QTime(15, 31, 0));
  StopAt(14);
  StartRun();

  const QList<NotifyCall> calls = Calls(2);
  ASSERT_EQ(calls.size(), 2);
  ExpectAlert(calls[0], "127.0.0.1",
              AlertBody("16/12/26 15:30:05") + "\nSo far your router still answers.");
  ExpectRecovery(calls[1], calls[0], "127.0.0.1",
                 RecoveryBody("16/12/26 15:30:05", "16/12/26 15:31:00", 12) +
                     "\nThe provider's network: your router answered all 42 probes, the "
                     "provider's first router 0 of 42.");
  window->SetOutageJudge(nullptr);
}

// A degraded spell's notice, replaced by its end's; one that did not last a
// window is withdrawn; the window's length is in the words; and a window
// whose notices are stopped shows none.
TEST_F(DesktopAlert, DegradedSpellsAreNoticedReplacedAndWithdrawn) {
  RunEvents& run = window->Events();
  RunStart start;
  start.started = clock.now;
  start.hostText = QStringLiteral("127.0.0.1");
  start.address = QStringLiteral("127.0.0.1");
  run.RunStarted(start);
  DegradedStart began;
  began.began = QDateTime(QDate(2026, 12, 16), QTime(20, 10, 0));
  began.windowLossPct = 7;
  run.DegradedBegan(began);
  DegradedSpell spell;
  spell.began = began.began;
  spell.ended = began.began.addSecs(150);
  spell.sent = 150;
  spell.failed = 9;
  spell.lossPct = 6;
  spell.worstLossPct = 8;
  run.DegradedEnded(spell);
  // A window of 30 seconds, from the graph window's Thresholds.
  DegradedThresholds thresholds;
  thresholds.windowS = 30;
  emit window->Graph().ThresholdsChanged(thresholds);
  run.DegradedBegan(began);
  spell.kept = false;
  run.DegradedEnded(spell);

  // A replacement waits for the answer to what it replaces, so the calls
  // may reach the service in another order than they were made.
  const QList<NotifyCall> calls = Calls(4);
  ASSERT_EQ(calls.size(), 4);
  const auto find = [&](const std::function<bool(const NotifyCall&)>& is) {
    for (const NotifyCall& call : calls)
      if (is(call)) return call;
    ADD_FAILURE() << "no such call";
    return NotifyCall{};
  };
  const NotifyCall first = find([](const NotifyCall& c) {
    return c.body == "Degraded: 7% of echoes lost in the last minute";
  });
  EXPECT_EQ(first.summary, "Halvex: 127.0.0.1 is degraded");
  EXPECT_EQ(first.replacesId, 0u);
  EXPECT_EQ(first.hints.value("urgency").value<uchar>(), 1);
  const NotifyCall end =
      find([](const NotifyCall& c) { return c.summary == "Halvex: 127.0.0.1 is no longer degraded"; });
  EXPECT_EQ(end.body,
            "Degraded by loss from 16/12/26 20:10:00 to 16/12/26 20:12:30 (2 min 30 s): 9 of 150 "
            "echoes lost (6%). Worst window: 8% lost.");
  EXPECT_NE(first.answeredId, 0u);
  EXPECT_EQ(end.replacesId, first.answeredId);
  const NotifyCall second = find([](const NotifyCall& c) {
    return c.body == "Degraded: 7% of echoes lost in the last 30 seconds";
  });
  EXPECT_EQ(second.replacesId, 0u);
  const NotifyCall withdrawn =
      find([](const NotifyCall& c) { return c.member == "CloseNotification"; });
  EXPECT_NE(second.answeredId, 0u);
  EXPECT_EQ(withdrawn.closesId, second.answeredId);
  EXPECT_TRUE(WaitFor([&] { return window->Notices().Unsettled() == 0; }, 5000));

  window->StopDesktopNotices();
  run.DegradedBegan(began);
  EXPECT_FALSE(service->WaitForCalls(5, 300));
}

// A spell that begins inside an outage is held: a dead link gets the
// outage's alert alone, while a spell around a short outage is noticed once
// the host answers again.
TEST_F(DesktopAlert, ASpellBegunInAnOutageWaitsForTheOutagesFate) {
  RunEvents& run = window->Events();
  RunStart start;
  start.started = clock.now;
  start.hostText = QStringLiteral("127.0.0.1");
  start.address = QStringLiteral("127.0.0.1");
  run.RunStarted(start);
  OutageStart outage;
  outage.started = QDateTime(QDate(2026, 12, 16), QTime(20, 10, 0));
  outage.status = 11010;
  outage.statusText = QStringLiteral("Request Timed Out");
  DegradedStart began;
  began.began = outage.started.addSecs(3);
  began.windowLossPct = 5;
  // The link dies: the spell begins before the alert, which holds it back.
  run.OutageStarted(outage);
  run.DegradedBegan(began);
  run.OutageAlertDue(outage);
  run.OutageEnded({outage.started.addSecs(60), OutageEndKind::Recovered, 60, {}});
  DegradedSpell spell;
  spell.began = began.began;
  spell.ended = began.began.addSecs(120);
  run.DegradedEnded(spell);
  // A lossy link: one failed echo inside which the window crosses.
  outage.started = outage.started.addSecs(600);
  began.began = outage.started;
  began.windowLossPct = 6;
  run.OutageStarted(outage);
  run.DegradedBegan(began);
  run.OutageEnded({outage.started.addSecs(1), OutageEndKind::Recovered, 1, {}});

  const QList<NotifyCall> calls = Calls(3);
  ASSERT_EQ(calls.size(), 3);
  QStringList summaries;
  for (const NotifyCall& call : calls) summaries << call.summary + u'|' + call.body;
  summaries.sort();
  EXPECT_TRUE(summaries.filter("is degraded").size() == 1) << summaries.join('\n').toStdString();
  EXPECT_TRUE(summaries.filter("Degraded: 6% of echoes lost").size() == 1)
      << summaries.join('\n').toStdString();
  EXPECT_TRUE(summaries.filter("no longer degraded").isEmpty()) << summaries.join('\n').toStdString();
  EXPECT_FALSE(service->WaitForCalls(4, 300));
}

TEST_F(DesktopAlert, StopPingDuringAnAnnouncedOutageReplacesTheAlert) {
  engine.Add(1, 0);
  engine.after.status = 11010;
  engine.At(12, [this] {
    clock.now.setTime(QTime(15, 31, 0));
    Later([this] { Click("StopPing"); });
  });
  StartRun();

  const QList<NotifyCall> calls = Calls(2);
  ASSERT_EQ(calls.size(), 2);
  ExpectAlert(calls[0], "127.0.0.1", AlertBody("16/12/26 15:30:05"));
  ExpectEndedWithoutAnswer(calls[1], calls[0], "Halvex: stopped watching 127.0.0.1",
                           "It did not answer from 16/12/26 15:30:05 until 16/12/26 15:31:00, "
                           "when watching stopped: 12 failed pings.");
}

TEST_F(DesktopAlert, ExitDuringAnAnnouncedOutageReplacesTheAlert) {
  engine.Add(1, 0);
  engine.after.status = 11010;
  // Exit in the yield after echo 12's wait: that echo is not judged.
  engine.At(12, [this] {
    clock.now.setTime(QTime(15, 31, 0));
    Later([this] { Click("ExitButton"); });
  });
  StartRun();
  ASSERT_TRUE(window->Ending());

  const QList<NotifyCall> calls = Calls(2);
  ASSERT_EQ(calls.size(), 2);
  ExpectAlert(calls[0], "127.0.0.1", AlertBody("16/12/26 15:30:05"));
  ExpectEndedWithoutAnswer(calls[1], calls[0], "Halvex: stopped watching 127.0.0.1",
                           "It did not answer from 16/12/26 15:30:05 until 16/12/26 15:31:00, "
                           "when watching stopped: 11 failed pings.");
}

// 12 failures, an hour asleep, then good echoes: the sleep ends the streak
// (the log says so), and the alert gives way to a notice of the sleep; no
// recovery is claimed for the good echoes after it.
TEST_F(DesktopAlert, ASleepDuringAnAnnouncedOutageReplacesTheAlert) {
  FakeClocks clocks{QDateTime(QDate(2026, 12, 16), QTime(15, 30, 5))};
  engine.Add(1, 0);
  engine.Add(12, 11010);  // echoes 1 to 12
  engine.Add(4, 0);       // echo 13 spans the sleep, 14 to 16 answer
  engine.At(12, [&] { clocks.Pass(12000); });
  engine.At(13, [&] { clocks.Sleep(3600 * 1000); });
  StopAt(16);
  StartRun();

  const QList<NotifyCall> calls = Calls(2);
  QTest::qWait(300);  // a third call would come now
  ASSERT_EQ(service->Calls().size(), 2);
  ExpectAlert(calls[0], "127.0.0.1", AlertBody("16/12/26 15:30:05"));
  ExpectEndedWithoutAnswer(calls[1], calls[0],
                           "Halvex: watching 127.0.0.1 again after the computer slept",
                           "It did not answer from 16/12/26 15:30:05 until 16/12/26 15:30:17, "
                           "when the computer went to sleep: 12 failed pings.");
  EXPECT_TRUE(LogBytes().contains("the computer was asleep"));
  EXPECT_FALSE(LogBytes().contains("Ping was OK at: 16/12/26"));
}

TEST_F(DesktopAlert, EveryStreakOfARunGetsItsOwnPair) {
  CheckAlertBox();
  engine.Add(1, 0);
  engine.Add(10, 11010);  // 1 to 10
  engine.Add(2, 0);       // 11, 12
  engine.Add(15, 11010);  // 13 to 27
  engine.Add(2, 0);       // 28, 29
  ClockAt(11, QTime(15, 31, 0));
  ClockAt(13, QTime(15, 35, 0));
  ClockAt(28, QTime(15, 36, 0));
  StopAt(29);
  StartRun();

  const QList<NotifyCall> calls = Calls(4);
  ASSERT_EQ(calls.size(), 4);
  // Echoes come faster here than answers: a replacement that waited for its
  // alert's answer may come after the next streak's alert.
  const auto withBody = [&](const QString& body) {
    for (const NotifyCall& call : calls)
      if (call.body == body) return call;
    ADD_FAILURE() << "no call with " << body.toStdString();
    return NotifyCall{};
  };
  const NotifyCall first = withBody(AlertBody("16/12/26 15:30:05"));
  const NotifyCall second = withBody(AlertBody("16/12/26 15:35:00"));
  ExpectAlert(first, "127.0.0.1", first.body);
  ExpectAlert(second, "127.0.0.1", second.body);
  const QString firstOver = RecoveryBody("16/12/26 15:30:05", "16/12/26 15:31:00", 10);
  const QString secondOver = RecoveryBody("16/12/26 15:35:00", "16/12/26 15:36:00", 15);
  ExpectRecovery(withBody(firstOver), first, "127.0.0.1", firstOver);
  ExpectRecovery(withBody(secondOver), second, "127.0.0.1", secondOver);
  EXPECT_EQ(calls[0].body, first.body);
  EXPECT_NE(first.answeredId, second.answeredId);
}

TEST_F(DesktopAlert, ResolvedNameShowsItsAddressInBrackets) {
  CheckAlertBox();
  QTest::mouseClick(Find<QCheckBox>("IPOnly"), Qt::LeftButton);  // names allowed
  ASSERT_TRUE(window->State().ResolveNames);
  engine.resolvedAddress = QStringLiteral("127.0.0.1");
  engine.Add(1, 0);
  engine.Add(10, 11010);
  engine.Add(1, 0);
  StopAt(11);
  StartRun(QStringLiteral("localhost"));

  const QList<NotifyCall> calls = Calls(2);
  ASSERT_EQ(calls.size(), 2);
  EXPECT_EQ(calls[0].summary, "Halvex: localhost (127.0.0.1) does not answer");
  EXPECT_EQ(calls[1].summary, "Halvex: localhost (127.0.0.1) answers again");
}

// What one scripted run leaves: the same script, alert box checked, in a
// window and folder of its own.
struct RunOutcome {
  int echoes = 0;
  QString good, bad, rate;
  QByteArray log;
};

RunOutcome RunWithTwoAlerts(const QString& subfolder) {
  const QString previous = QDir::currentPath();
  QDir().mkpath(subfolder);
  QDir::setCurrent(subfolder);
  ScriptedEchoEngine engine;
  RunOutcome outcome;
  {
    HalvexMain window(engine, CRegional());
    window.findChild<QCheckBox*>("NetSend")->click();
    engine.Add(1, 0);
    engine.Add(12, 11010);
    engine.Add(3, 0);
    engine.Add(25, 11003);
    engine.Add(4, 0);
    const int last = static_cast<int>(engine.script.size()) - 1;
    engine.At(last, [&] {
      QTimer::singleShot(0, [&] { window.findChild<QPushButton*>("StopPing")->click(); });
    });
    window.findChild<QComboBox*>("IPList")->setEditText(QStringLiteral("127.0.0.1"));
    window.findChild<QPushButton*>("StartPing")->click();
    outcome.echoes = static_cast<int>(engine.sent.size());
    outcome.good = window.findChild<QLineEdit*>("GoodPing")->text();
    outcome.bad = window.findChild<QLineEdit*>("BadPing")->text();
    outcome.rate = window.findChild<QLineEdit*>("Percentage")->text();
    QFile file(window.State().LogFilePath);
    if (file.open(QIODevice::ReadOnly)) outcome.log = file.readAll();
  }
  QDir::setCurrent(previous);
  return outcome;
}

enum class Service { Absent, NeverAnswers };
void PrintTo(Service s, std::ostream* out) {
  *out << (s == Service::Absent ? "service absent" : "service never answers");
}

class UnservedRun : public WindowFixture, public ::testing::WithParamInterface<Service> {};

TEST_P(UnservedRun, GoesOnAsWithoutAnyBus) {
  StderrCapture errors;
  const auto reports = [&] { return errors.Text().count(kFailure); };
  // The test program's own bus address leads nowhere; the run says so once.
  const RunOutcome alone = RunWithTwoAlerts(folder.filePath("alone"));
  ASSERT_EQ(alone.echoes, 45);
  ASSERT_TRUE(alone.log.contains("Error # 11003"));
  ASSERT_TRUE(WaitFor([&] { return reports() >= 1; }, 10000));

  PrivateSessionBus bus;
  ASSERT_EQ(bus.Error(), QString());
  std::unique_ptr<FakeNotificationService> service;
  if (GetParam() == Service::NeverAnswers) {
    service = std::make_unique<FakeNotificationService>(bus.Address(),
                                                        FakeNotificationService::Answer::Never);
    ASSERT_TRUE(service->Registered());
  }
  const RunOutcome served = RunWithTwoAlerts(folder.filePath("served"));
  // Had the run waited for an answer, the call would have run out of time
  // and said so before the run ended.
  const int atRunEnd = reports();

  EXPECT_EQ(served.echoes, alone.echoes);
  EXPECT_EQ(served.good, alone.good);
  EXPECT_EQ(served.bad, alone.bad);
  EXPECT_EQ(served.rate, alone.rate);
  EXPECT_EQ(served.log.toStdString(), alone.log.toStdString());
  if (service) {
    EXPECT_TRUE(service->WaitForCalls(1)) << "the alert never reached the service";
    EXPECT_EQ(atRunEnd, 1) << errors.Text().toStdString();
    // The service leaving fails the calls, once more on standard error.
    service.reset();
    EXPECT_TRUE(WaitFor([&] { return reports() >= 2; }, 10000));
  } else {
    // Both alerts failed; standard error says so once for the run.
    EXPECT_TRUE(WaitFor([&] { return reports() >= 2; }, 10000));
    QTest::qWait(200);
    EXPECT_EQ(reports(), 2) << errors.Text().toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(DesktopAlert, UnservedRun,
                         ::testing::Values(Service::Absent, Service::NeverAnswers),
                         [](const auto& info) {
                           return std::string(info.param == Service::Absent ? "ServiceAbsent"
                                                                            : "NeverAnswers");
                         });

}  // namespace
}  // namespace halvex::test
