#include "path/PathVerdictRule.h"

namespace halvex {

namespace {

// A hop that was silent before the outage tells nothing by being silent in it.
bool Usable(const HopEvidence& hop) {
  return !hop.address.isEmpty() && hop.answeredBefore && hop.decided > 0;
}

bool Throughout(const HopEvidence& hop) { return Usable(hop) && hop.answered == hop.decided; }

bool Stopped(const HopEvidence& hop) { return Usable(hop) && hop.answered * 2 < hop.decided; }

HopTally Tally(const HopEvidence& hop) {
  return {hop.address, static_cast<std::int32_t>(hop.decided),
          static_cast<std::int32_t>(hop.answered)};
}

}  // namespace

OutageWhere JudgePath(const PathEvidence& evidence) {
  OutageWhere where;
  where.probed = true;
  where.gateway = Tally(evidence.gateway);
  where.provider = Tally(evidence.provider);
  where.linkDown = evidence.outage.count() > 0 && evidence.linkDown * 2 > evidence.outage;
  const HopEvidence& gateway = evidence.gateway;
  const HopEvidence& provider = evidence.provider;
  if (where.linkDown) {
    where.verdict = PathVerdict::LocalLink;
  } else if (Stopped(gateway)) {
    // The provider's router answering while the gateway in front of it
    // does not is a contradiction, not a verdict.
    where.verdict = Throughout(provider) ? PathVerdict::Unknown : PathVerdict::OwnNetwork;
  } else if (Throughout(gateway) && Stopped(provider)) {
    where.verdict = PathVerdict::Provider;
  } else if (Throughout(provider)) {
    where.verdict = PathVerdict::BeyondProvider;
  }
  return where;
}

}  // namespace halvex
