#pragma once
// The verdict on where an outage's path broke, from what the hops did
// during it: a pure function, so every rule is tested on a table.
//
// A probe counts once it is decided: answered, or its deadline passed.
// Probes still in flight when the outage ends count for nothing, so the
// last second of an outage never turns "throughout" into "not throughout".
// A hop answered throughout when it answered every decided probe (at least
// one); it stopped answering when it answered fewer than half of them.
// Anything between (a hop that dropped one echo in five) is no evidence
// either way.

#include <chrono>

#include "run/OutageWhere.h"

namespace halvex {

struct HopEvidence {
  QString address;              // empty: no such hop was learnt
  bool answeredBefore = false;  // it answered an echo while the link was good
  int decided = 0;              // probes answered or past their deadline
  int answered = 0;
};

struct PathEvidence {
  HopEvidence gateway;
  HopEvidence provider;
  std::chrono::milliseconds outage{0};    // from the outage's start to its end
  std::chrono::milliseconds linkDown{0};  // of that, this computer's link was down
};

// local_link when the link was down for more than half of the outage;
// own_network when the gateway (which answered before) stopped answering
// and the provider's router did not answer throughout; provider when the
// gateway answered throughout and the provider's router (which answered
// before) stopped; beyond_provider when the provider's router answered
// throughout and the gateway did not stop; unknown otherwise.
OutageWhere JudgePath(const PathEvidence& evidence);

}  // namespace halvex
