// Notifications on a private session bus, as the recording service there
// receives them: the call's arguments byte for byte, the id a replacement
// carries, and failures that never hold up the caller.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <functional>
#include <memory>

#include "platform/DesktopNotification.h"
#include "support/NotificationBus.h"
#include "support/StderrCapture.h"

namespace halvex::test {
namespace {

const QString kFailure = QStringLiteral("Halvex: a desktop notification could not be shown: ");

bool WaitUntil(const std::function<bool()>& ready, int timeoutMs = 10000) {
  QElapsedTimer clock;
  clock.start();
  while (!ready()) {
    if (clock.elapsed() > timeoutMs) return false;
    QThread::msleep(10);
  }
  return true;
}

DesktopNotice Notice(const QString& summary, NoticeUrgency urgency = NoticeUrgency::Normal,
                     int expire = -1) {
  return {summary, summary + QStringLiteral(" body"), urgency, expire};
}

class Notifications : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(bus.Error(), QString()); }
  PrivateSessionBus bus;
};

TEST_F(Notifications, NotifyCarriesTheNoticeWithTheProgramsNameAndIds) {
  FakeNotificationService service(bus.Address());
  ASSERT_TRUE(service.Registered());
  DesktopNotifications notifications;
  notifications.Show(
      {QStringLiteral("Sümmary <b>"), QStringLiteral("Body\nline 2"), NoticeUrgency::Critical, 0});
  ASSERT_TRUE(service.WaitForCalls(1));
  const NotifyCall call = service.Calls().at(0);
  EXPECT_EQ(call.signature, "susssasa{sv}i");
  EXPECT_EQ(call.appName, "Halvex");
  EXPECT_EQ(call.replacesId, 0u);
  EXPECT_EQ(call.appIcon, "io.github.halvex.halvex");
  EXPECT_EQ(call.summary, QStringLiteral("Sümmary <b>"));
  EXPECT_EQ(call.body, "Body\nline 2");
  EXPECT_TRUE(call.actions.isEmpty());
  EXPECT_EQ(call.hints.size(), 2);
  EXPECT_EQ(call.hints.value("urgency").metaType(), QMetaType::fromType<uchar>());
  EXPECT_EQ(call.hints.value("urgency").value<uchar>(), 2);
  EXPECT_EQ(call.hints.value("desktop-entry").toString(), "io.github.halvex.halvex");
  EXPECT_EQ(call.expireTimeout, 0);
  EXPECT_TRUE(WaitUntil([&] { return notifications.Unsettled() == 0; }));
  EXPECT_FALSE(notifications.FailureReported());
}

TEST_F(Notifications, AReplacementCarriesTheIdItsNoticeWasAnswered) {
  FakeNotificationService service(bus.Address());
  ASSERT_TRUE(service.Registered());
  DesktopNotifications notifications;
  const int first = notifications.Show(Notice("first", NoticeUrgency::Critical, 0));
  const int second = notifications.Show(Notice("second", NoticeUrgency::Critical, 0));
  // Sent at once, while the answers may still be on their way.
  notifications.Replace(second, Notice("second again"));
  notifications.Replace(first, Notice("first again"));
  ASSERT_TRUE(service.WaitForCalls(4));
  const QList<NotifyCall> calls = service.Calls();
  ASSERT_EQ(calls.size(), 4);
  EXPECT_EQ(calls[0].summary, "first");
  EXPECT_EQ(calls[1].summary, "second");
  EXPECT_NE(calls[0].answeredId, calls[1].answeredId);
  const auto replacing = [&](const char* summary) {
    for (const NotifyCall& call : calls)
      if (call.summary == summary) return call;
    return NotifyCall{};
  };
  EXPECT_EQ(replacing("second again").replacesId, calls[1].answeredId);
  EXPECT_EQ(replacing("first again").replacesId, calls[0].answeredId);
  EXPECT_EQ(replacing("first again").hints.value("urgency").value<uchar>(), 1);
  EXPECT_EQ(replacing("first again").expireTimeout, -1);
}

TEST_F(Notifications, ReturnsAtOnceWhileTheServiceNeverAnswers) {
  StderrCapture errors;
  auto service = std::make_unique<FakeNotificationService>(bus.Address(),
                                                           FakeNotificationService::Answer::Never);
  ASSERT_TRUE(service->Registered());
  DesktopNotifications notifications;
  notifications.Show(Notice("alert", NoticeUrgency::Critical, 0));
  ASSERT_TRUE(service->WaitForCalls(1));
  // The call is out and unanswered, and the caller went on: waiting for the
  // answer would have ended only in the call's failure.
  EXPECT_EQ(notifications.Unsettled(), 1);
  EXPECT_FALSE(notifications.FailureReported());
  EXPECT_FALSE(errors.Text().contains(kFailure));
  // The service leaving fails the call; nothing is left to report later.
  service.reset();
  EXPECT_TRUE(WaitUntil([&] { return notifications.Unsettled() == 0; }));
  EXPECT_EQ(errors.Text().count(kFailure), 1) << errors.Text().toStdString();
}

TEST_F(Notifications, AReplacementWaitsForTheAnswerAndIsNewWhenNoneCame) {
  StderrCapture errors;
  FakeNotificationService service(bus.Address(), FakeNotificationService::Answer::Never);
  ASSERT_TRUE(service.Registered());
  DesktopNotifications notifications;
  const int alert = notifications.Show(Notice("alert", NoticeUrgency::Critical, 0));
  notifications.Replace(alert, Notice("over"));
  ASSERT_TRUE(service.WaitForCalls(1));
  // Only when the first call has run out of time does the second go, as a
  // notification of its own.
  ASSERT_TRUE(service.WaitForCalls(2, kNotifyCallTimeoutMs + 20000));
  const QList<NotifyCall> calls = service.Calls();
  EXPECT_EQ(calls[0].summary, "alert");
  EXPECT_EQ(calls[1].summary, "over");
  EXPECT_EQ(calls[1].replacesId, 0u);
  EXPECT_TRUE(notifications.FailureReported());
  EXPECT_EQ(errors.Text().count(kFailure), 1) << errors.Text().toStdString();
}

// Every way a notification can fail: each series says so once on standard
// error, whatever the number of its failed calls, and the next series again.
enum class Trouble { NoBus, NoService, ErrorAnswer };
void PrintTo(Trouble t, std::ostream* out) {
  *out << (t == Trouble::NoBus       ? "no bus"
           : t == Trouble::NoService ? "no service"
                                     : "error answer");
}

class NotificationFailure : public ::testing::TestWithParam<Trouble> {};

TEST_P(NotificationFailure, IsReportedOncePerSeries) {
  PrivateSessionBus bus;
  ASSERT_EQ(bus.Error(), QString());
  std::unique_ptr<FakeNotificationService> service;
  if (GetParam() == Trouble::ErrorAnswer) {
    service = std::make_unique<FakeNotificationService>(bus.Address(),
                                                        FakeNotificationService::Answer::WithError);
    ASSERT_TRUE(service->Registered());
  }
  if (GetParam() == Trouble::NoBus)
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/no-bus-here", 1);

  StderrCapture errors;
  for (int series = 1; series <= 2; ++series) {
    DesktopNotifications notifications;
    const int alert = notifications.Show(Notice("alert", NoticeUrgency::Critical, 0));
    notifications.Replace(alert, Notice("over"));
    notifications.Show(Notice("another", NoticeUrgency::Critical, 0));
    ASSERT_TRUE(WaitUntil([&] { return notifications.Unsettled() == 0; }));
    EXPECT_TRUE(notifications.FailureReported());
    EXPECT_EQ(errors.Text().count(kFailure), series) << errors.Text().toStdString();
  }
  EXPECT_EQ(errors.Text().count(u'\n'), 2) << errors.Text().toStdString();
  if (service) {
    // The refused alert has no id: its replacement is a notification of its own.
    const QList<NotifyCall> calls = service->Calls();
    ASSERT_EQ(calls.size(), 6);
    for (const NotifyCall& call : calls)
      EXPECT_EQ(call.replacesId, 0u) << call.summary.toStdString();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const NotifyCall& call) { return call.summary == "over"; }),
              2);
  }
}

INSTANTIATE_TEST_SUITE_P(Notifications, NotificationFailure,
                         ::testing::Values(Trouble::NoBus, Trouble::NoService,
                                           Trouble::ErrorAnswer),
                         [](const auto& info) {
                           switch (info.param) {
                             case Trouble::NoBus:
                               return std::string("NoBus");
                             case Trouble::NoService:
                               return std::string("NoService");
                             default:
                               return std::string("ErrorAnswer");
                           }
                         });

}  // namespace
}  // namespace halvex::test
