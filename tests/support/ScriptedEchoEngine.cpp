/*
 * Records the calls made on the engine and answers them from fields that the test sets, with the
 * number of echoes sent so far picking the script step.
 */
#include "support/ScriptedEchoEngine.h"

#include "platform/Yield.h"

namespace halvex::test {

void ScriptedEchoEngine::Add(int n, std::int32_t status, std::uint32_t roundTrip) {
  for (int i = 0; i < n; ++i) script.append({status, roundTrip, {}});
}

void ScriptedEchoEngine::At(int index, std::function<void()> action) {
  while (script.size() <= index) script.append(after);
  script[index].action = std::move(action);
}

bool ScriptedEchoEngine::SocketsInitialize() {
  ++initializeCalls;
  return socketsStart;
}

bool ScriptedEchoEngine::SocketsCleanup() {
  ++cleanupCalls;
  return cleanupSucceeds;
}

std::int32_t ScriptedEchoEngine::SendEcho(const QString& address, const QByteArray& payload,
                                          EchoReply& reply, std::int32_t timeoutMs) {
  const int index = static_cast<int>(sent.size());
  sent.append({address, payload, timeoutMs});
  // A copy, so that the step being run stays whole if onEcho or its own action changes the script.
  const EchoStep step = index < script.size() ? script[index] : after;
  if (onEcho) onEcho(index);
  if (step.action) step.action();
  // With -1 the reply is left untouched; with any other failure only its Status is set.
  if (step.status == -1) return -1;
  reply.Status = step.status;
  if (step.status == 0) {
    reply.RoundTripTime = step.roundTrip;
    // A round trip of 20 ms without microseconds of its own becomes 20000.
    reply.RoundTripMicros = step.roundTripMicros >= 0 ? step.roundTripMicros
                                                      : std::int64_t{step.roundTrip} * 1000;
  }
  return step.status;
}

QString ScriptedEchoEngine::ResolveHostAddress(const QString& host) {
  YieldEvents();
  lookedUp.append(host);
  if (onLookup) onLookup();
  return resolvedAddress;
}

}  // namespace halvex::test
