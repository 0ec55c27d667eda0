#include "run/OutageWhere.h"

#include <array>
#include <utility>

namespace halvex {

namespace {
constexpr std::array<std::pair<PathVerdict, const char*>, 5> kTokens{{
    {PathVerdict::Unknown, "unknown"},
    {PathVerdict::LocalLink, "local_link"},
    {PathVerdict::OwnNetwork, "own_network"},
    {PathVerdict::Provider, "provider"},
    {PathVerdict::BeyondProvider, "beyond_provider"},
}};
}  // namespace

QString PathVerdictToken(PathVerdict verdict) {
  for (const auto& [v, token] : kTokens)
    if (v == verdict) return QString::fromLatin1(token);
  return QStringLiteral("unknown");
}

std::optional<PathVerdict> PathVerdictFromToken(const QString& token) {
  for (const auto& [v, text] : kTokens)
    if (token == QLatin1String(text)) return v;
  return std::nullopt;
}

}  // namespace halvex
