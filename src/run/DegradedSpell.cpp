#include "run/DegradedSpell.h"

namespace halvex {

QString DegradedKindToken(DegradedKind kind) {
  switch (kind) {
    case DegradedKind::Loss: return QStringLiteral("loss");
    case DegradedKind::Latency: return QStringLiteral("latency");
    case DegradedKind::Both: return QStringLiteral("both");
  }
  return QStringLiteral("loss");
}

std::optional<DegradedKind> DegradedKindFromToken(const QString& token) {
  if (token == QLatin1String("loss")) return DegradedKind::Loss;
  if (token == QLatin1String("latency")) return DegradedKind::Latency;
  if (token == QLatin1String("both")) return DegradedKind::Both;
  return std::nullopt;
}

}  // namespace halvex
