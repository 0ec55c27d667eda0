#include "run/OutageNotices.h"

#include "run/ErrorStreak.h"

namespace halvex {

QString NoticeHostText(const QString& typedHost, bool namesResolved, const QString& address) {
  if (!namesResolved || address.isEmpty() || address == typedHost) return typedHost;
  return typedHost + QStringLiteral(" (") + address + u')';
}

DesktopNotice AlertNotice(const QString& hostText, const QString& startStamp,
                          const QString& statusText) {
  DesktopNotice notice;
  notice.summary = QStringLiteral("Halvex: ") + hostText + QStringLiteral(" does not answer");
  notice.body = QString::number(kAlertThreshold) + QStringLiteral(" failed pings in a row since ") +
                startStamp + QStringLiteral(". Last error: ") + statusText;
  notice.urgency = NoticeUrgency::Critical;
  notice.expireTimeoutMs = 0;
  return notice;
}

DesktopNotice RecoveryNotice(const QString& hostText, const QString& startStamp,
                             const QString& okStamp, int failures) {
  DesktopNotice notice;
  notice.summary = QStringLiteral("Halvex: ") + hostText + QStringLiteral(" answers again");
  notice.body = QStringLiteral("Down from ") + startStamp + QStringLiteral(" to ") + okStamp +
                QStringLiteral(": ") + QString::number(failures) + QStringLiteral(" failed pings.");
  notice.urgency = NoticeUrgency::Normal;
  notice.expireTimeoutMs = -1;
  return notice;
}

DesktopNotice StoppedWatchingNotice(const QString& hostText, const QString& startStamp,
                                    const QString& stopStamp, int failures) {
  DesktopNotice notice;
  notice.summary = QStringLiteral("Halvex: stopped watching ") + hostText;
  notice.body = QStringLiteral("It did not answer from ") + startStamp + QStringLiteral(" until ") +
                stopStamp + QStringLiteral(", when watching stopped: ") +
                QString::number(failures) + QStringLiteral(" failed pings.");
  notice.urgency = NoticeUrgency::Normal;
  notice.expireTimeoutMs = -1;
  return notice;
}

DesktopNotice AfterSleepNotice(const QString& hostText, const QString& startStamp,
                               const QString& sleepStamp, int failures) {
  DesktopNotice notice;
  notice.summary =
      QStringLiteral("Halvex: watching ") + hostText + QStringLiteral(" again after the computer slept");
  notice.body = QStringLiteral("It did not answer from ") + startStamp + QStringLiteral(" until ") +
                sleepStamp + QStringLiteral(", when the computer went to sleep: ") +
                QString::number(failures) + QStringLiteral(" failed pings.");
  notice.urgency = NoticeUrgency::Normal;
  notice.expireTimeoutMs = -1;
  return notice;
}

void OutageNotices::RunStarted(const RunStart& start) {
  notifications_ = std::make_unique<DesktopNotifications>();
  hostText_ = NoticeHostText(start.hostText, start.namesResolved, start.address);
  alert_.reset();
}

void OutageNotices::OutageStarted(const OutageStart& outage) {
  startStamp_ = FormatLogStamp(outage.started, regional_);
  statusText_ = outage.statusText;
  alert_.reset();
}

void OutageNotices::OutageAlertDue(const OutageStart&) {
  if (!notifications_) return;
  alert_ = notifications_->Show(AlertNotice(hostText_, startStamp_, statusText_));
}

void OutageNotices::OutageEnded(const OutageEnd& end) {
  if (!alert_ || !notifications_) return;
  const QString endStamp = FormatLogStamp(end.ended, regional_);
  switch (end.kind) {
    case OutageEndKind::Recovered:
      notifications_->Replace(*alert_,
                              RecoveryNotice(hostText_, startStamp_, endStamp, end.failedEchoes));
      break;
    case OutageEndKind::Slept:
      notifications_->Replace(*alert_,
                              AfterSleepNotice(hostText_, startStamp_, endStamp, end.failedEchoes));
      break;
    case OutageEndKind::RunStopped:
      notifications_->Replace(
          *alert_, StoppedWatchingNotice(hostText_, startStamp_, endStamp, end.failedEchoes));
      break;
  }
  alert_.reset();
}

}  // namespace halvex
