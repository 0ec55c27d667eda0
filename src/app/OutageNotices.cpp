/*
 * Words the notifications of an outage and carries a streak's details from its first failure to
 * its recovery. StreakStarted has to come before Alert, which reads the stored stamp and status;
 * Recovered then reuses the stamp, the host and the value Show returned.
 */
#include "app/OutageNotices.h"

#include "app/ErrorStreak.h"

namespace halvex {

QString NoticeHostText(const QString& typedHost, bool namesResolved, const QString& address) {
  // With namesResolved false, an address that differs from the typed text is still left out.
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

void OutageNotices::StreakStarted(const QString& startStamp, const QString& statusText) {
  startStamp_ = startStamp;
  statusText_ = statusText;
  // A streak can end without Recovered; a leftover value would let a later, unalerted streak
  // replace the old notification.
  alert_.reset();
}

void OutageNotices::Alert(const QString& hostText) {
  // Kept so that the recovery names the host exactly as the alert did.
  hostText_ = hostText;
  alert_ = notifications_.Show(AlertNotice(hostText_, startStamp_, statusText_));
}

void OutageNotices::Recovered(const QString& okStamp, int failures) {
  if (!alert_) return;
  notifications_.Replace(*alert_, RecoveryNotice(hostText_, startStamp_, okStamp, failures));
  // A second call for the same streak then does nothing.
  alert_.reset();
}

}  // namespace halvex
