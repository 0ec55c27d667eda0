#pragma once
// The echo engine of a Linux host: real ICMP echo requests through the
// kernel's ping sockets or raw sockets, and the C library's resolver.

#include <memory>

#include "echo/EchoEngine.h"

namespace halvex {

// One engine serves one thread at a time (it reuses its receive buffer).
class IcmpEchoEngine : public EchoEngine {
 public:
  IcmpEchoEngine();
  ~IcmpEchoEngine() override;

  // True exactly when an ICMP socket of either kind can be opened.
  bool SocketsInitialize() override;
  // Linux has no socket layer to stop: always clean.
  bool SocketsCleanup() override;
  // Besides Status, an echo that got as far as opening a socket writes:
  // RoundTripTime, whole milliseconds until the outcome; Address, who
  // answered (the target, or the reporter of an ICMP error; 0 for none);
  // DataSize and Data, the echoed data of a reply (none on failure).
  std::int32_t SendEcho(const QString& address, const QByteArray& payload, EchoReply& reply,
                        std::int32_t timeoutMs) override;
  QString ResolveHostAddress(const QString& host) override;

 private:
  std::unique_ptr<std::uint8_t[]> receiveBuffer_;
};

}  // namespace halvex
