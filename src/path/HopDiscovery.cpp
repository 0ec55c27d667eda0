#include "path/HopDiscovery.h"

namespace halvex {

namespace {

bool SameAddress(const IpAddress& a, const IpAddress& b) {
  return a.ipv6 == b.ipv6 && (a.ipv6 ? a.bytes == b.bytes : a.ipv4 == b.ipv4);
}

bool LinkLocal(const IpAddress& address) {
  return address.ipv6 && address.bytes[0] == 0xfe && (address.bytes[1] & 0xc0) == 0x80;
}

}  // namespace

HopDiscovery::HopDiscovery(ProbeSocket& socket, RouteLookup& routes, QObject* parent)
    : QObject(parent), socket_(socket), routes_(routes) {
  deadline_.setSingleShot(true);
  connect(&deadline_, &QTimer::timeout, this, [this] {
    if (round_ == Round::Hops)
      EndHopsRound();
    else if (round_ == Round::Provider)
      Finish();
  });
  connect(&socket_, &ProbeSocket::Answered, this, [this](const ProbeAnswer& a) { OnAnswer(a); });
}

void HopDiscovery::Cancel() {
  deadline_.stop();
  for (std::uint64_t echo : limitedEchoes_) socket_.Forget(echo);
  socket_.Forget(gatewayEcho_);
  socket_.Forget(providerEcho_);
  round_ = Round::Idle;
}

void HopDiscovery::Start(const IpAddress& host) {
  Cancel();
  host_ = host;
  hops_ = PathHops{};
  hops_.route = routes_.RouteTo(host);
  hops_.gateway = hops_.route.gateway;
  gatewayEcho_ = providerEcho_ = 0;
  gatewayDone_ = true;
  limitedEchoes_ = {};
  routerAt_ = {};
  limitedDone_ = {true, true, true};
  // A host on the link itself has no hops between: nothing to learn.
  if (!hops_.route.found || !hops_.gateway) {
    round_ = Round::Provider;
    QTimer::singleShot(0, this, [this] {
      if (round_ == Round::Provider && providerEcho_ == 0) Finish();
    });
    return;
  }
  round_ = Round::Hops;
  gatewayEcho_ = socket_.Send(*hops_.gateway);
  gatewayDone_ = gatewayEcho_ == 0;
  for (std::size_t i = 0; i < kHopLimits.size(); ++i) {
    limitedEchoes_[i] = socket_.Send(host_, kHopLimits[i]);
    limitedDone_[i] = limitedEchoes_[i] == 0;
  }
  deadline_.start(kRoundMs);
}

bool HopDiscovery::HopsRoundAnswered() const {
  if (!gatewayDone_) return false;
  // The lowest hop limit that was answered decides; higher ones need not wait.
  for (std::size_t i = 0; i < kHopLimits.size(); ++i) {
    if (!limitedDone_[i]) return false;
    if (routerAt_[i]) return true;
  }
  return true;
}

void HopDiscovery::OnAnswer(const ProbeAnswer& answer) {
  if (round_ == Round::Hops) {
    if (answer.probe == gatewayEcho_) {
      gatewayDone_ = true;
      hops_.gatewayAnswers = answer.result == ProbeResult::Reply;
    }
    for (std::size_t i = 0; i < kHopLimits.size(); ++i) {
      if (answer.probe != limitedEchoes_[i]) continue;
      limitedDone_[i] = true;
      // The gateway itself, or the host, is no router past the gateway.
      if (answer.result == ProbeResult::TimeExceeded && !SameAddress(answer.from, *hops_.gateway) &&
          !SameAddress(answer.from, host_)) {
        IpAddress router = answer.from;
        if (LinkLocal(router))
          router.scopeId = static_cast<std::uint32_t>(hops_.route.interfaceIndex);
        routerAt_[i] = router;
      }
    }
    if (HopsRoundAnswered()) EndHopsRound();
  } else if (round_ == Round::Provider && answer.probe != 0 && answer.probe == providerEcho_) {
    hops_.providerAnswers = answer.result == ProbeResult::Reply;
    Finish();
  }
}

void HopDiscovery::EndHopsRound() {
  deadline_.stop();
  socket_.Forget(gatewayEcho_);
  for (std::uint64_t echo : limitedEchoes_) socket_.Forget(echo);
  for (const auto& router : routerAt_) {
    if (!router) continue;
    hops_.provider = router;
    break;
  }
  round_ = Round::Provider;
  if (!hops_.provider) {
    Finish();
    return;
  }
  providerEcho_ = socket_.Send(*hops_.provider);
  if (providerEcho_ == 0) {
    Finish();
    return;
  }
  deadline_.start(kRoundMs);
}

void HopDiscovery::Finish() {
  deadline_.stop();
  socket_.Forget(providerEcho_);
  round_ = Round::Idle;
  hops_.learnt = true;
  emit Learnt(hops_);
}

}  // namespace halvex
