#pragma once
// Desktop notifications through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus). Nothing here ever
// waits for the bus: the calls go out on a thread of their own, and what
// fails is written once to standard error and otherwise dropped, so a
// missing or stuck notification service never slows a ping run.

#include <QString>
#include <cstdint>
#include <memory>

namespace halvex {

// The id of the program's desktop entry and icon.
inline constexpr char kDesktopEntryId[] = "io.github.halvex.halvex";

enum class NoticeUrgency : std::uint8_t { Low = 0, Normal = 1, Critical = 2 };

struct DesktopNotice {
  QString summary;
  QString body;
  NoticeUrgency urgency = NoticeUrgency::Normal;
  // Milliseconds on screen: -1 leaves it to the service, 0 keeps the
  // notification until the user closes it.
  std::int32_t expireTimeoutMs = -1;
};

// The notifications of one ping run. A failure of any of them (no session
// bus, no service, an error answer, no answer in time) is written to
// standard error once for the whole series.
class DesktopNotifications {
 public:
  DesktopNotifications();
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  // Shows `notice`; the number returned names it for Replace.
  int Show(const DesktopNotice& notice);
  // Shows `notice` in place of the one `shown` names. While that one's call
  // is still out, the replacement waits for its answer; when the service
  // never gave it an id, the replacement is a new notification.
  void Replace(int shown, const DesktopNotice& notice);
  // Takes back the notification `shown` names (or the one that replaced
  // it), after its call's answer; one the service never gave an id stays.
  void Withdraw(int shown);

  // Calls of this series not yet answered or failed.
  int Unsettled() const;
  // True once a failure of this series has been reported.
  bool FailureReported() const;

  struct Series;

 private:
  std::shared_ptr<Series> series_;
  int lastNumber_ = 0;
};

// How long the service has to answer one call before it counts as failed.
inline constexpr int kNotifyCallTimeoutMs = 10000;

}  // namespace halvex
