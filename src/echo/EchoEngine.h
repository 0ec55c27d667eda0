#pragma once
// What a ping run needs from the network: start and stop of the socket
// layer, one echo at a time, and a name lookup. Window code talks only to
// this interface, so tests can put a scripted engine in place of the real one.

#include <QByteArray>
#include <QString>
#include <cstdint>

#include "echo/EchoReply.h"

namespace halvex {

class EchoEngine {
 public:
  virtual ~EchoEngine() = default;

  // True when an echo can be sent at all.
  virtual bool SocketsInitialize() = 0;

  // Why the latest SocketsInitialize failed, in the system's words; empty
  // when it did not fail or the engine cannot tell.
  virtual QString SocketsProblem() const { return {}; }

  // True when the socket layer stopped cleanly; the caller warns otherwise.
  virtual bool SocketsCleanup() = 0;

  // Sends one echo carrying `payload` to `address`, waits at most
  // `timeoutMs`, fills `reply` and returns the echo status: 0 for a reply,
  // -1 for an address text that is neither dotted IPv4 nor an IPv6 literal
  // (reply untouched), otherwise an IP status code. Never throws.
  virtual std::int32_t SendEcho(const QString& address, const QByteArray& payload,
                                EchoReply& reply, std::int32_t timeoutMs) = 0;

  // Yields to the event queue once, then looks the host up: its first IPv4
  // address as dotted text; for a host without one, its first IPv6 address
  // in RFC 5952 text; else the empty text.
  virtual QString ResolveHostAddress(const QString& host) = 0;
};

}  // namespace halvex
