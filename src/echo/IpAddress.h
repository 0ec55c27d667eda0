#pragma once
// An echo target of either address family, and the text forms of IPv6
// addresses. IPv4 targets keep the C library's inet_addr rules; IPv6 ones
// are literals (with a zone for scoped addresses) or a lookup's answer.

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace halvex {

// An IPv6 address as its 16 bytes, in the order sent on the wire.
using Ipv6Bytes = std::array<std::uint8_t, 16>;

struct IpAddress {
  bool ipv6 = false;
  std::uint32_t ipv4 = 0;     // network order, when !ipv6
  Ipv6Bytes bytes{};          // when ipv6
  std::uint32_t scopeId = 0;  // interface index of a zone, 0 for none
};

// An IPv6 literal: inet_pton text, optionally followed by "%" and a zone (an
// interface name or index). Anything else, including dotted IPv4 text,
// gives none; so does a zone that names no interface of this host.
std::optional<IpAddress> ParseIpv6Literal(const QString& text);

// The address text of an echo's target: a dotted IPv4 address as inet_addr
// reads it, else an IPv6 literal; none for any other text.
std::optional<IpAddress> ParseTargetAddress(const QString& text);

// RFC 5952 text (compressed, lower case), then "%" and the zone: the
// interface's name, or the index where the interface has none.
QString FormatIpv6(const Ipv6Bytes& bytes, std::uint32_t scopeId = 0);

// The text that a run shows and logs for a host text used as an address:
// an IPv6 literal in its RFC 5952 form with the zone as given; any other
// text (dotted IPv4 above all) unchanged.
QString CanonicalAddressText(const QString& text);

}  // namespace halvex
