#pragma once
// The echo engine of a Linux host: real ICMP echo requests through the
// kernel's ping sockets or raw sockets, and the C library's resolver.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QString>

#include "echo/EchoEngine.h"
#include "echo/IcmpSocket.h"
#include "echo/IpAddress.h"

namespace halvex {

// One engine serves one thread at a time, one echo at a time (it reuses its
// receive buffer and its socket): a handler that runs during an echo's wait
// must not send another echo through the same engine. A ping run keeps one socket from its first echo to
// SocketsCleanup; a socket opens in the network namespace of the thread
// that sends that first echo.
class IcmpEchoEngine : public EchoEngine {
 public:
  IcmpEchoEngine();
  ~IcmpEchoEngine() override;

  // True exactly when an ICMP socket of either kind can be opened; the kind
  // found is the one that the run's echoes use. Closes a previous run's socket.
  bool SocketsInitialize() override;
  QString SocketsProblem() const override { return socketsProblem_; }
  // Closes the run's socket. Linux has no socket layer to stop: always clean.
  bool SocketsCleanup() override;
  // Besides Status, an echo that got as far as opening a socket writes:
  // RoundTripTime, whole milliseconds until the outcome; Address, who
  // answered (the target, or the reporter of an ICMP error; 0 for none;
  // Address6 instead for an IPv6 target, which goes over ICMPv6);
  // DataSize and Data, the echoed data of a reply (none on failure).
  std::int32_t SendEcho(const QString& address, const QByteArray& payload, EchoReply& reply,
                        std::int32_t timeoutMs) override;
  // Looks the host up on a thread of its own while the event loop runs.
  QString ResolveHostAddress(const QString& host) override;

  // The blocking lookup that ResolveHostAddress runs off the window's
  // thread (an empty function restores LookUpHostAddress). For tests of a
  // slow resolver.
  using HostLookupFunction = std::function<QString(const QString&)>;
  void SetHostLookup(HostLookupFunction lookUp);

  // The descriptor of the run's socket, -1 while none is open. For tests
  // that break the socket under the engine.
  int RunSocketDescriptor() const { return socket_.Descriptor(); }
  // The echo identifier of the run's raw socket. For tests.
  std::uint16_t RunIdentifier() const { return identifier_; }

 private:
  std::unique_ptr<std::uint8_t[]> receiveBuffer_;
  HostLookupFunction lookUp_;
  // Chosen by SocketsInitialize, or by the first echo without it.
  IcmpSocketKind kind_ = IcmpSocketKind::None;
  QString socketsProblem_;  // why the latest SocketsInitialize failed
  IcmpSocket socket_;
  std::uint16_t identifier_ = 0;  // of the run's socket, drawn at random, for raw sockets
  // The last address text and what it parsed to.
  QString targetText_;
  std::optional<IpAddress> target_;
  // The last echo read its reply in a batch that left the receive queue
  // empty, and its send raised no error that could still be queued; it
  // ended at queueEmptiedAt_.
  bool queueEmptied_ = false;
  std::chrono::steady_clock::time_point queueEmptiedAt_;
};

}  // namespace halvex
