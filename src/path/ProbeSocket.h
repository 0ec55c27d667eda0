#pragma once
// Echoes of the path's own, sent without waiting: one ICMP socket per
// address family, of the kind the run's echoes use (a ping socket where
// allowed, else raw), with an identifier of its own, so its traffic and the
// run's never mix. Answers are read by a socket notifier in the event loop
// and matched to the echo they answer by the echo service's own rules.

#include <QByteArray>
#include <QObject>
#include <cstdint>
#include <map>
#include <memory>

#include "echo/IcmpSocket.h"
#include "echo/IpAddress.h"

class QSocketNotifier;

namespace halvex {

enum class ProbeResult {
  Reply,         // the target answered the echo
  TimeExceeded,  // a router on the way answered: the hop limit ran out there
  Failed,        // any other ICMP error, or this host refused the echo
};

struct ProbeAnswer {
  std::uint64_t probe = 0;
  ProbeResult result = ProbeResult::Failed;
  std::int32_t status = 0;  // the IP status code (0 for a reply)
  IpAddress from;           // who answered (the router for TimeExceeded)
};

class ProbeSocket : public QObject {
  Q_OBJECT

 public:
  explicit ProbeSocket(bool ipv6, QObject* parent = nullptr);
  ~ProbeSocket() override;

  // Sends one echo to `target` with this hop limit (0: the system's own)
  // and returns its number. 0 when it could not go out: no socket could be
  // opened, or this host refused it (no route): it failed at once.
  std::uint64_t Send(const IpAddress& target, int hopLimit = 0);
  // Stops waiting for an answer to this echo.
  void Forget(std::uint64_t probe) { pending_.erase(probe); }
  void ForgetAll() { pending_.clear(); }
  // Reads, without waiting, whatever answers are queued now.
  void ReadQueued();
  // Closes the socket; the next Send opens a new one.
  void Close();

  // The kind of socket in use (None while closed). For tests.
  IcmpSocketKind Kind() const { return socket_.Kind(); }

 signals:
  void Answered(const ProbeAnswer& answer);

 private:
  struct Pending {
    IpAddress target;
    std::uint16_t sequence = 0;
    QByteArray payload;
  };
  bool EnsureOpen();
  bool SetHopLimit(int hopLimit);
  void ReadPackets();
  void ReadErrors();
  // The answer to a pending echo, if the message is one.
  void Offer(const struct EchoMatch& match, std::uint64_t probe);

  bool ipv6_ = false;
  IcmpSocket socket_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::uint16_t identifier_ = 0;
  std::uint16_t nextSequence_ = 0;
  int hopLimit_ = -1;  // as set on the socket; -1 the system's own
  std::uint64_t nextProbe_ = 1;
  std::map<std::uint64_t, Pending> pending_;
  std::unique_ptr<std::uint8_t[]> buffer_;
};

}  // namespace halvex
