#pragma once
// An echo engine that answers from a script: one step per echo, each with a
// status, a round trip and an optional action run when that echo is sent
// (click Stop Ping, toggle a box, ...). Past the end of the script it
// repeats its `after` step.

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

#include "echo/EchoEngine.h"

namespace halvex::test {

struct EchoStep {
  std::int32_t status = 0;
  std::uint32_t roundTrip = 0;
  std::function<void()> action;  // runs inside SendEcho, before it returns
  // The round trip in microseconds; below 0, the milliseconds' worth.
  std::int64_t roundTripMicros = -1;
};

struct SentEcho {
  QString address;
  QByteArray payload;
  std::int32_t timeoutMs;
};

class ScriptedEchoEngine : public EchoEngine {
 public:
  QList<EchoStep> script;
  EchoStep after;                   // used once the script is spent
  bool socketsStart = true;
  QString socketsProblem;  // told when the sockets do not start
  bool cleanupSucceeds = true;
  QString resolvedAddress;          // what every lookup answers
  std::function<void(int)> onEcho;  // called with the echo's index
  std::function<void()> onLookup;   // runs inside every name lookup

  QList<SentEcho> sent;
  QStringList lookedUp;
  int initializeCalls = 0;
  int cleanupCalls = 0;

  // Appends n steps of one status.
  void Add(int n, std::int32_t status, std::uint32_t roundTrip = 0);
  // Runs `action` when echo number `index` (0 = the first echo) is sent.
  // Steps missing up to `index` are filled with `after`, so call it once
  // the script's statuses are in place.
  void At(int index, std::function<void()> action);

  bool SocketsInitialize() override;
  bool SocketsCleanup() override;
  QString SocketsProblem() const override { return socketsStart ? QString() : socketsProblem; }
  std::int32_t SendEcho(const QString& address, const QByteArray& payload, EchoReply& reply,
                        std::int32_t timeoutMs) override;
  QString ResolveHostAddress(const QString& host) override;
};

}  // namespace halvex::test
