#include "path/PathWatch.h"

#include "path/ProbeSocket.h"
#include "path/RouteLookup.h"
#include "path/RouteWatch.h"

namespace halvex {

namespace {
constexpr std::chrono::minutes kRelearnInterval{10};
}  // namespace

PathWatch::PathWatch(QObject* parent) : QObject(parent) {
  relearn_.setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(kRelearnInterval));
  connect(&relearn_, &QTimer::timeout, this, [this] { Learn(); });
  probeTimer_.setInterval(kProbeInterval);
  connect(&probeTimer_, &QTimer::timeout, this, [this] { ProbeTick(); });
}

PathWatch::~PathWatch() = default;

void PathWatch::SetRelearnInterval(std::chrono::milliseconds interval) {
  relearn_.setInterval(interval);
}

void PathWatch::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (!enabled) {
    StopAll();
  } else if (running_ && host_) {
    Begin();
  }
}

void PathWatch::StopAll() {
  StopOutage();
  relearn_.stop();
  if (discovery_) discovery_->Cancel();
  // The sockets are opened again by the next run that needs them.
  discovery_.reset();
  socket_.reset();
  watch_.reset();
  routes_.reset();
  hops_ = PathHops{};
  relearnAfterOutage_ = false;
}

void PathWatch::RunStarted(const RunStart& start) {
  running_ = true;
  outageProbesSent_ = 0;
  host_ = ParseTargetAddress(start.address);
  if (enabled_ && host_) Begin();
}

void PathWatch::Begin() {
  StopAll();
  routes_ = std::make_unique<RouteLookup>();
  watch_ = std::make_unique<RouteWatch>();
  connect(watch_.get(), &RouteWatch::Changed, this, [this](bool routes) { OnRouteChange(routes); });
  socket_ = std::make_unique<ProbeSocket>(host_->ipv6);
  connect(socket_.get(), &ProbeSocket::Answered, this,
          [this](const ProbeAnswer& answer) { OnAnswer(answer); });
  discovery_ = std::make_unique<HopDiscovery>(*socket_, *routes_);
  connect(discovery_.get(), &HopDiscovery::Learnt, this,
          [this](const PathHops& hops) { OnLearnt(hops); });
  relearn_.start();
  Learn();
}

void PathWatch::RunStopped(const RunStop&) {
  running_ = false;
  StopAll();
  host_.reset();
}

void PathWatch::Learn() {
  if (!discovery_ || !host_) return;
  // While the host does not answer, what the hops do says nothing about
  // the good path: it is learnt once the outage is over.
  if (inOutage_) {
    relearnAfterOutage_ = true;
    return;
  }
  discovery_->Start(*host_);
}

void PathWatch::OnLearnt(const PathHops& hops) {
  hops_ = hops;
  emit PathLearnt(hops_);
}

void PathWatch::OnRouteChange(bool routes) {
  if (!routes_ || !host_) return;
  if (inOutage_) {
    CheckLink();
    if (routes) relearnAfterOutage_ = true;
    return;
  }
  // Only a change of the way to the host is worth learning the path again.
  if (routes && !(routes_->RouteTo(*host_) == hops_.route)) Learn();
}

void PathWatch::OutageStarted(const OutageStart&) {
  if (!enabled_ || !running_ || !routes_ || inOutage_) return;
  inOutage_ = true;
  outageStart_ = Clock::now();
  gateway_ = HopProbes{};
  provider_ = HopProbes{};
  // A discovery under way would take the outage's silence for the path's.
  if (discovery_ && discovery_->Running()) {
    discovery_->Cancel();
    relearnAfterOutage_ = true;
  }
  if (hops_.learnt) {
    gateway_.address = hops_.gateway;
    gateway_.answeredBefore = hops_.gatewayAnswers;
    provider_.address = hops_.provider;
    provider_.answeredBefore = hops_.providerAnswers;
  }
  linkDown_ = false;
  linkDownTotal_ = Clock::duration::zero();
  CheckLink();
  ProbeTick();
  probeTimer_.start();
}

void PathWatch::CheckLink() {
  if (!inOutage_ || !routes_ || !host_) return;
  const bool down = !routes_->Check(*host_).Good();
  const auto now = Clock::now();
  if (down && !linkDown_) linkDownSince_ = now;
  if (!down && linkDown_) linkDownTotal_ += now - linkDownSince_;
  linkDown_ = down;
}

void PathWatch::SendProbe(HopProbes& hop) {
  // A hop that never answered echoes is not echoed in vain.
  if (!hop.address || !hop.answeredBefore || !socket_) return;
  const auto now = Clock::now();
  ++outageProbesSent_;
  const std::uint64_t echo = socket_->Send(*hop.address);
  if (echo == 0) {
    // This host refused it (no route): unanswered at once.
    ++hop.decided;
    return;
  }
  hop.inFlight.emplace(echo, now + kProbeDeadline);
}

void PathWatch::ProbeTick() {
  if (!inOutage_) return;
  const auto now = Clock::now();
  for (HopProbes* hop : {&gateway_, &provider_}) {
    for (auto it = hop->inFlight.begin(); it != hop->inFlight.end();) {
      if (it->second > now) {
        ++it;
        continue;
      }
      ++hop->decided;
      socket_->Forget(it->first);
      it = hop->inFlight.erase(it);
    }
  }
  CheckLink();
  SendProbe(gateway_);
  SendProbe(provider_);
}

void PathWatch::OnAnswer(const ProbeAnswer& answer) {
  if (!inOutage_) return;
  const auto now = Clock::now();
  for (HopProbes* hop : {&gateway_, &provider_}) {
    const auto found = hop->inFlight.find(answer.probe);
    if (found == hop->inFlight.end()) continue;
    ++hop->decided;
    if (answer.result == ProbeResult::Reply && now <= found->second) ++hop->answered;
    hop->inFlight.erase(found);
  }
}

PathEvidence PathWatch::Evidence(Clock::time_point now) const {
  PathEvidence evidence;
  const auto hopEvidence = [now](const HopProbes& hop) {
    HopEvidence e;
    if (hop.address) e.address = AddressText(*hop.address);
    e.answeredBefore = hop.answeredBefore;
    e.decided = hop.decided;
    e.answered = hop.answered;
    // Echoes past their deadline are unanswered; those still in flight count for nothing.
    for (const auto& [echo, deadline] : hop.inFlight)
      if (deadline <= now) ++e.decided;
    return e;
  };
  evidence.gateway = hopEvidence(gateway_);
  evidence.provider = hopEvidence(provider_);
  // A gateway learnt but never probed is still named.
  if (evidence.gateway.address.isEmpty() && hops_.gateway)
    evidence.gateway.address = AddressText(*hops_.gateway);
  evidence.outage = std::chrono::duration_cast<std::chrono::milliseconds>(now - outageStart_);
  auto down = linkDownTotal_;
  if (linkDown_) down += now - linkDownSince_;
  evidence.linkDown = std::chrono::duration_cast<std::chrono::milliseconds>(down);
  return evidence;
}

OutageWhere PathWatch::WhereSoFar() const {
  if (!enabled_ || !inOutage_) return {};
  return JudgePath(Evidence(Clock::now()));
}

OutageWhere PathWatch::EndOutage(const QDateTime&) {
  if (!enabled_ || !inOutage_) return {};
  // Answers that came in while the run was busy are read first.
  if (socket_) socket_->ReadQueued();
  CheckLink();
  const OutageWhere where = JudgePath(Evidence(Clock::now()));
  StopOutage();
  if (relearnAfterOutage_ && running_) {
    relearnAfterOutage_ = false;
    // After the run has told the outage's end, not inside it.
    QTimer::singleShot(0, this, [this] { Learn(); });
  }
  return where;
}

void PathWatch::StopOutage() {
  probeTimer_.stop();
  if (socket_) {
    for (HopProbes* hop : {&gateway_, &provider_})
      for (const auto& [echo, deadline] : hop->inFlight) socket_->Forget(echo);
  }
  gateway_.inFlight.clear();
  provider_.inFlight.clear();
  inOutage_ = false;
}

}  // namespace halvex
