#pragma once
// The desktop notifications of an outage: one when a streak reaches the
// alert, and one that takes its place when the streak ends, whether the host
// answered again or nobody watches any more (the run stopped, the computer
// slept); where the path was probed, they say what its hops showed. And
// those of a degraded spell: one when it begins, replaced by one when it
// ends, withdrawn when it did not last a window. The texts are plain
// functions; OutageNotices listens to a run.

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

// What the path's hops showed so far in an outage, one sentence with its
// full stop ("So far your router still answers."); empty when the path was
// not probed or no probe has had its answer yet.
QString WhereSoFarText(const OutageWhere& whereSoFar);

// "Halvex: <host> does not answer", critical, shown until closed; with what
// the hops showed so far on a line of its own.
DesktopNotice AlertNotice(const QString& hostText, const QString& startStamp,
                          const QString& statusText, const OutageWhere& whereSoFar = {});

// "Halvex: <host> answers again", normal urgency, the service's expiry; the
// verdict's sentence on a line of its own where the path was probed.
DesktopNotice RecoveryNotice(const QString& hostText, const QString& startStamp,
                             const QString& okStamp, int failures, const OutageWhere& where = {});

// "Halvex: stopped watching <host>": the run ended during the outage.
DesktopNotice StoppedWatchingNotice(const QString& hostText, const QString& startStamp,
                                    const QString& stopStamp, int failures,
                                    const OutageWhere& where = {});

// "Halvex: watching <host> again after the computer slept": the sleep ended
// the outage, so no answer can be claimed for it.
DesktopNotice AfterSleepNotice(const QString& hostText, const QString& startStamp,
                               const QString& sleepStamp, int failures,
                               const OutageWhere& where = {});

// "Halvex: <host> is degraded", "Degraded: 7% of echoes lost in the last
// minute" or "Degraded: round trip 420 ms over the last minute, usually
// 15 ms" ("the last 30 seconds" for another window); normal urgency.
DesktopNotice DegradedNotice(const QString& hostText, const DegradedStart& start, int windowS);

// "Halvex: <host> is no longer degraded": the spell's times, length, loss,
// round trips and worst window; it takes the place of DegradedNotice.
DesktopNotice DegradedEndNotice(const QString& hostText, const QString& startStamp,
                                const QString& endStamp, const DegradedSpell& spell);

class OutageNotices final : public RunListener {
 public:
  explicit OutageNotices(const Regional& regional) : regional_(regional) {}

  void RunStarted(const RunStart& start) override;
  void OutageStarted(const OutageStart& outage) override;
  void OutageAlertDue(const OutageStart& outage) override;
  void OutageEnded(const OutageEnd& end) override;
  void DegradedBegan(const DegradedStart& start) override;
  void DegradedEnded(const DegradedSpell& spell) override;

  // The window of the run's degraded spells, for the notices' words; the
  // window's glue keeps it with the thresholds it gives the run.
  void SetDegradedWindow(int windowS) { degradedWindowS_ = windowS; }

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
  int degradedWindowS_ = 60;
  std::optional<int> degraded_;  // the notice of the spell going on
  // A spell that began inside an outage waits for the outage's fate: one
  // that reaches the alert says it all (a dead link is not "degraded"),
  // one that ends first lets the spell be noticed then.
  bool inOutage_ = false;
  std::optional<DegradedStart> held_;
  QString degradedStamp_;
};

}  // namespace halvex
