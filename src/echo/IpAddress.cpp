#include "echo/IpAddress.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <QByteArray>
#include <QVarLengthArray>
#include <charconv>
#include <cstring>

namespace halvex {

namespace {

// The C library's inet_addr, which rejects 255.255.255.255 like any bad
// text. The text is handed over as single-byte characters, ending at the
// first NUL as a C string does.
std::optional<std::uint32_t> ParseDottedAddress(const QString& address) {
  QVarLengthArray<char, 64> text;
  text.reserve(address.size() + 1);
  for (const QChar character : address) {
    const char16_t unit = character.unicode();
    text.append(unit <= 0xFF ? static_cast<char>(unit) : '?');
  }
  text.append('\0');
  const in_addr_t parsed = inet_addr(text.constData());
  if (parsed == INADDR_NONE) return std::nullopt;
  return static_cast<std::uint32_t>(parsed);
}

// A zone: an interface index in decimal, or an interface name.
std::optional<std::uint32_t> ParseZone(const QByteArray& zone) {
  if (zone.isEmpty()) return std::nullopt;
  std::uint32_t index = 0;
  const auto [end, error] =
      std::from_chars(zone.constData(), zone.constData() + zone.size(), index);
  if (error == std::errc() && end == zone.constData() + zone.size()) {
    if (index == 0) return std::nullopt;
    return index;
  }
  const unsigned named = if_nametoindex(zone.constData());
  if (named == 0) return std::nullopt;
  return named;
}

}  // namespace

std::optional<IpAddress> ParseIpv6Literal(const QString& text) {
  // Plain ASCII with at least one colon; no NUL inside, which a C string
  // would end at.
  if (!text.contains(QLatin1Char(':'))) return std::nullopt;
  for (const QChar character : text)
    if (character.unicode() == 0 || character.unicode() > 0x7E) return std::nullopt;
  const QByteArray ascii = text.toLatin1();
  const qsizetype percent = ascii.indexOf('%');
  const QByteArray address = percent < 0 ? ascii : ascii.left(percent);
  IpAddress parsed;
  parsed.ipv6 = true;
  in6_addr binary{};
  if (inet_pton(AF_INET6, address.constData(), &binary) != 1) return std::nullopt;
  std::memcpy(parsed.bytes.data(), &binary, parsed.bytes.size());
  if (percent >= 0) {
    const std::optional<std::uint32_t> zone = ParseZone(ascii.mid(percent + 1));
    if (!zone) return std::nullopt;
    parsed.scopeId = *zone;
  }
  return parsed;
}

std::optional<IpAddress> ParseTargetAddress(const QString& text) {
  if (const std::optional<std::uint32_t> dotted = ParseDottedAddress(text)) {
    IpAddress parsed;
    parsed.ipv4 = *dotted;
    return parsed;
  }
  return ParseIpv6Literal(text);
}

QString FormatIpv6(const Ipv6Bytes& bytes, std::uint32_t scopeId) {
  in6_addr binary{};
  std::memcpy(&binary, bytes.data(), bytes.size());
  char text[INET6_ADDRSTRLEN];
  if (inet_ntop(AF_INET6, &binary, text, sizeof text) == nullptr) return QString();
  QString formatted = QString::fromLatin1(text);
  if (scopeId != 0) {
    char name[IF_NAMESIZE];
    formatted += QLatin1Char('%');
    formatted += if_indextoname(scopeId, name) != nullptr ? QString::fromLocal8Bit(name)
                                                          : QString::number(scopeId);
  }
  return formatted;
}

QString CanonicalAddressText(const QString& text) {
  if (ParseDottedAddress(text)) return text;
  const std::optional<IpAddress> literal = ParseIpv6Literal(text);
  if (!literal) return text;
  QString canonical = FormatIpv6(literal->bytes);
  const qsizetype percent = text.indexOf(QLatin1Char('%'));
  if (percent >= 0) canonical += text.mid(percent);
  return canonical;
}

}  // namespace halvex
