#include "run/OutageWhereText.h"

namespace halvex {

namespace {

// "all 42" or "3 of 42".
QString Share(const HopTally& hop) {
  if (hop.probes > 1 && hop.answered == hop.probes)
    return QStringLiteral("all %1").arg(hop.probes);
  return QStringLiteral("%1 of %2").arg(hop.answered).arg(hop.probes);
}

QString Probes(const HopTally& hop) {
  return hop.probes == 1 ? QStringLiteral("probe") : QStringLiteral("probes");
}

// What the hops answered, for the verdicts that rest on both.
QString BothHops(const OutageWhere& where) {
  QString text = QStringLiteral("your router answered %1 %2")
                     .arg(Share(where.gateway), Probes(where.gateway));
  if (!where.provider.address.isEmpty())
    text += QStringLiteral(", the provider's first router %1").arg(Share(where.provider));
  return text;
}

}  // namespace

QString PathVerdictShortWords(PathVerdict verdict) {
  switch (verdict) {
    case PathVerdict::LocalLink: return QStringLiteral("this computer");
    case PathVerdict::OwnNetwork: return QStringLiteral("your network");
    case PathVerdict::Provider: return QStringLiteral("the provider");
    case PathVerdict::BeyondProvider: return QStringLiteral("beyond the provider");
    case PathVerdict::Unknown: break;
  }
  return QStringLiteral("unknown");
}

QString PathVerdictSentence(const OutageWhere& where) {
  if (!where.probed) return QStringLiteral("Not known: the path was not probed");
  switch (where.verdict) {
    case PathVerdict::LocalLink:
      return QStringLiteral(
          "This computer: its link had no carrier, no address or no route to the host");
    case PathVerdict::OwnNetwork:
      return QStringLiteral("Your own network: %1").arg(BothHops(where));
    case PathVerdict::Provider:
      return QStringLiteral("The provider's network: %1").arg(BothHops(where));
    case PathVerdict::BeyondProvider:
      return QStringLiteral("Beyond the provider: the provider's first router answered %1 %2, "
                            "only the host did not")
          .arg(Share(where.provider), Probes(where.provider));
    case PathVerdict::Unknown: break;
  }
  if (where.gateway.probes == 0 && where.provider.probes == 0)
    return QStringLiteral("Not known: no hop was probed during the outage");
  if (where.gateway.address.isEmpty() && where.provider.address.isEmpty())
    return QStringLiteral("Not known: no hop on the path answered before the outage");
  // The host sits right behind the router, or nothing past it answers echoes.
  if (where.provider.address.isEmpty() && where.gateway.probes > 0)
    return QStringLiteral("Not known: your router answered %1 %2, and no router past it was "
                          "known to answer")
        .arg(Share(where.gateway), Probes(where.gateway));
  return QStringLiteral("Not known: the hops did not tell (%1)").arg(BothHops(where));
}

}  // namespace halvex
