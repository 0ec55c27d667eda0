#pragma once
// The desktop notifications of an outage: one when a streak reaches the
// alert, and one that takes its place when the host answers again. The
// texts are plain functions; OutageNotices follows the streaks of one run.

#include <QString>
#include <optional>

#include "platform/DesktopNotification.h"

namespace halvex {

// The host as typed; with names resolved, the address in brackets after it
// ("gateway.lan (192.168.1.1)"). An address equal to the typed text, or no
// address, adds nothing.
QString NoticeHostText(const QString& typedHost, bool namesResolved, const QString& address);

// "Halvex: <host> does not answer", critical, shown until closed.
DesktopNotice AlertNotice(const QString& hostText, const QString& startStamp,
                          const QString& statusText);

// "Halvex: <host> answers again", normal urgency, the service's expiry.
DesktopNotice RecoveryNotice(const QString& hostText, const QString& startStamp,
                             const QString& okStamp, int failures);

class OutageNotices {
 public:
  // A streak opened: its start stamp and status text as its error-start
  // record names them (also when logging is off).
  void StreakStarted(const QString& startStamp, const QString& statusText);
  // The open streak reached the alert with the alert box checked.
  void Alert(const QString& hostText);
  // The open streak ended with a good echo; only an alerted streak is told.
  void Recovered(const QString& okStamp, int failures);

 private:
  DesktopNotifications notifications_;
  QString startStamp_;
  QString statusText_;
  QString hostText_;
  std::optional<int> alert_;
};

}  // namespace halvex
