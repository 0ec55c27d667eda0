#pragma once
// Tells when the kernel's routes, links or addresses change: a netlink
// socket subscribed to those groups, read by a socket notifier in the event
// loop (never blocking), so the path is looked at again at once.

#include <QObject>
#include <memory>

class QSocketNotifier;
struct nl_sock;

namespace halvex {

struct RouteWatchSeen;

class RouteWatch : public QObject {
  Q_OBJECT

 public:
  explicit RouteWatch(QObject* parent = nullptr);
  ~RouteWatch() override;

  // False when no netlink socket could be had: no change is ever told.
  bool IsOpen() const { return socket_ != nullptr; }

 signals:
  // Something changed; `routes` when a route did (else a link or an
  // address). One signal for all that one read of the socket held.
  void Changed(bool routes);

 private:
  void Read();

  nl_sock* socket_ = nullptr;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::unique_ptr<RouteWatchSeen> seen_;
};

}  // namespace halvex
