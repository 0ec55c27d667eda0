#pragma once
// Learns the path's first hops while the link is good: the route's gateway
// and whether it answers echoes; the provider's first router, the first hop
// past the gateway that answers "time exceeded" to an echo towards the host
// with a hop limit of 2, 3 or 4; and whether that router answers echoes.
// Two rounds of at most a second each, all in the event loop.

#include <QObject>
#include <QTimer>
#include <array>
#include <optional>

#include "echo/IpAddress.h"
#include "path/ProbeSocket.h"
#include "path/RouteLookup.h"

namespace halvex {

struct PathHops {
  bool learnt = false;  // a discovery ran to its end
  PathRoute route;      // as the kernel had it then
  std::optional<IpAddress> gateway;
  bool gatewayAnswers = false;
  std::optional<IpAddress> provider;  // none: no hop past the gateway answered
  bool providerAnswers = false;
};

class HopDiscovery : public QObject {
  Q_OBJECT

 public:
  // The socket is shared with the outage's probes; each keeps to its own echoes.
  HopDiscovery(ProbeSocket& socket, RouteLookup& routes, QObject* parent = nullptr);

  // Starts learning the path to `host`, from the beginning when under way.
  void Start(const IpAddress& host);
  void Cancel();
  bool Running() const { return round_ != Round::Idle; }

  // How long each round waits for its answers. For tests.
  static constexpr int kRoundMs = 1000;

 signals:
  void Learnt(const PathHops& hops);

 private:
  enum class Round { Idle, Hops, Provider };
  static constexpr std::array<int, 3> kHopLimits{2, 3, 4};
  void OnAnswer(const ProbeAnswer& answer);
  void EndHopsRound();
  void Finish();
  bool HopsRoundAnswered() const;

  ProbeSocket& socket_;
  RouteLookup& routes_;
  QTimer deadline_;
  Round round_ = Round::Idle;
  IpAddress host_;
  PathHops hops_;
  std::uint64_t gatewayEcho_ = 0;
  bool gatewayDone_ = false;
  std::array<std::uint64_t, 3> limitedEchoes_{};
  std::array<std::optional<IpAddress>, 3> routerAt_{};  // who said time exceeded
  std::array<bool, 3> limitedDone_{};
  std::uint64_t providerEcho_ = 0;
};

}  // namespace halvex
