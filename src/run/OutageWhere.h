#pragma once
// Where the path broke during an outage: the verdict and the figures it rests
// on. The run carries it in its outage events; what measures it (the path's
// probes) lives above the run and answers through OutageJudge, so the run
// knows nothing of routes or probes.

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

namespace halvex {

enum class PathVerdict {
  Unknown,         // no hop that answered before, the hops disagree, or too short to tell
  LocalLink,       // this computer's link was down (no carrier, no address, no route)
  OwnNetwork,      // the gateway, which answered before, stopped answering too
  Provider,        // the gateway answered throughout, the provider's router did not
  BeyondProvider,  // the provider's router answered throughout, only the host did not
};

// "unknown", "local_link", "own_network", "provider", "beyond_provider": the
// history's and the CSV's tokens.
QString PathVerdictToken(PathVerdict verdict);
std::optional<PathVerdict> PathVerdictFromToken(const QString& token);

// One hop probed during the outage.
struct HopTally {
  QString address;  // empty: there is no such hop, or it was never learnt
  std::int32_t probes = 0;
  std::int32_t answered = 0;
};

struct OutageWhere {
  bool probed = false;  // false: path probing was off or impossible; the verdict is Unknown
  PathVerdict verdict = PathVerdict::Unknown;
  HopTally gateway;   // the route's gateway (an IPv6 one with its scope, "fe80::1%eth0")
  HopTally provider;  // the first hop past the gateway that answered before
  bool linkDown = false;  // this computer's link was down for most of the outage
};

// Asked by the run during an outage. The outage's probing begins with the
// run's OutageStarted event (the judge listens to the run too).
class OutageJudge {
 public:
  virtual ~OutageJudge() = default;
  // What the hops showed since the outage began (for the alert's notice).
  virtual OutageWhere WhereSoFar() const = 0;
  // The outage ends at `ended`: stops its probes and gives the verdict.
  virtual OutageWhere EndOutage(const QDateTime& ended) = 0;
};

}  // namespace halvex
