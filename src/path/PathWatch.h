#pragma once
// Where an outage's path broke, measured while it happens. Listens to a
// ping run: learns the path's first hops when the run starts, every 10
// minutes and when the route to the host changes (HopDiscovery); from an
// outage's first failed echo until it ends, echoes the gateway and the
// provider's first router once a second each and watches this computer's
// link; and gives the run the verdict when the outage ends (JudgePath).
//
// Everything happens in the event loop (socket notifiers, timers), inside
// the run's own waits, and never blocks: the run's counts, timing, log and
// echo rate are never touched. No probe goes out while the host answers,
// apart from the path's check every 10 minutes.

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <map>
#include <memory>
#include <optional>

#include "echo/IpAddress.h"
#include "path/HopDiscovery.h"
#include "path/PathVerdictRule.h"
#include "run/OutageWhere.h"
#include "run/RunEvents.h"

namespace halvex {

class ProbeSocket;
class RouteLookup;
class RouteWatch;

class PathWatch : public QObject, public RunListener, public OutageJudge {
  Q_OBJECT

 public:
  explicit PathWatch(QObject* parent = nullptr);
  ~PathWatch() override;

  // Off: nothing is learnt or probed, and every outage's `where` stays
  // unprobed. Takes effect at once, also during a run.
  void SetEnabled(bool enabled);
  bool Enabled() const { return enabled_; }

  void RunStarted(const RunStart& start) override;
  void OutageStarted(const OutageStart& outage) override;
  void RunStopped(const RunStop& stop) override;

  OutageWhere WhereSoFar() const override;
  OutageWhere EndOutage(const QDateTime& ended) override;

  // What was learnt last; learnt false before the first discovery ends.
  const PathHops& Hops() const { return hops_; }
  // Echoes sent to the hops during outages since the run started.
  int OutageProbesSent() const { return outageProbesSent_; }
  // How often the path is learnt again while the host answers (10 minutes).
  void SetRelearnInterval(std::chrono::milliseconds interval);

  static constexpr std::chrono::milliseconds kProbeInterval{1000};
  // An echo to a hop counts as unanswered once this has passed.
  static constexpr std::chrono::milliseconds kProbeDeadline{1000};

 signals:
  void PathLearnt(const PathHops& hops);

 private:
  using Clock = std::chrono::steady_clock;
  struct HopProbes {
    std::optional<IpAddress> address;
    bool answeredBefore = false;
    int decided = 0;
    int answered = 0;
    std::map<std::uint64_t, Clock::time_point> inFlight;  // echo and its deadline
  };
  // Opens what the run's path needs and learns it.
  void Begin();
  void Learn();
  void OnLearnt(const PathHops& hops);
  void OnAnswer(const struct ProbeAnswer& answer);
  void OnRouteChange(bool routes);
  void ProbeTick();
  void SendProbe(HopProbes& hop);
  void CheckLink();
  void StopOutage();
  void StopAll();
  PathEvidence Evidence(Clock::time_point now) const;

  bool enabled_ = true;
  bool running_ = false;  // a run was told started and not yet stopped
  std::optional<IpAddress> host_;
  std::unique_ptr<RouteLookup> routes_;
  std::unique_ptr<RouteWatch> watch_;
  std::unique_ptr<ProbeSocket> socket_;
  std::unique_ptr<HopDiscovery> discovery_;
  PathHops hops_;
  QTimer relearn_;
  QTimer probeTimer_;
  bool relearnAfterOutage_ = false;

  bool inOutage_ = false;
  Clock::time_point outageStart_;
  HopProbes gateway_;
  HopProbes provider_;
  bool linkDown_ = false;
  Clock::time_point linkDownSince_;
  Clock::duration linkDownTotal_{0};
  int outageProbesSent_ = 0;
};

}  // namespace halvex
