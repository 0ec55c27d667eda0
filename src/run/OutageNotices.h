#pragma once
// The desktop notifications of an outage: one when a streak reaches the
// alert, and one that takes its place when the streak ends, whether the host
// answered again or nobody watches any more (the run stopped, the computer
// slept). The texts are plain functions; OutageNotices listens to a run.

#include <QString>
#include <memory>
#include <optional>

#include "run/RunEvents.h"
#include "platform/DesktopNotification.h"
#include "platform/Regional.h"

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

// "Halvex: stopped watching <host>": the run ended during the outage.
DesktopNotice StoppedWatchingNotice(const QString& hostText, const QString& startStamp,
                                    const QString& stopStamp, int failures);

// "Halvex: watching <host> again after the computer slept": the sleep ended
// the outage, so no answer can be claimed for it.
DesktopNotice AfterSleepNotice(const QString& hostText, const QString& startStamp,
                               const QString& sleepStamp, int failures);

class OutageNotices final : public RunListener {
 public:
  explicit OutageNotices(const Regional& regional) : regional_(regional) {}

  void RunStarted(const RunStart& start) override;
  void OutageStarted(const OutageStart& outage) override;
  void OutageAlertDue(const OutageStart& outage) override;
  void OutageEnded(const OutageEnd& end) override;

  // Calls of the latest run not yet answered or failed.
  int Unsettled() const { return notifications_ ? notifications_->Unsettled() : 0; }

 private:
  Regional regional_;
  // One series a run: a run whose notices fail says so once.
  std::unique_ptr<DesktopNotifications> notifications_;
  QString hostText_;
  QString startStamp_;
  QString statusText_;
  std::optional<int> alert_;
};

}  // namespace halvex
