#pragma once
// Deciding whether an ICMPv6 message answers one particular echo request,
// by the same rules as for ICMP over IPv4. Both kinds of ICMPv6 socket hand
// over the message without the IPv6 header, and the kernel has checked its
// checksum (it owns ICMPv6 checksums on raw sockets too).

#include <cstdint>
#include <span>

#include "echo/IcmpReplyMatch.h"
#include "echo/IpAddress.h"

namespace halvex {

// An ICMPv6 message from `source`. `truncated`: only its beginning fit in
// the receive buffer. key.ipv6 must be set; the echo's target is key.target6.
EchoMatch MatchIcmp6Message(std::span<const std::uint8_t> icmp, const Ipv6Bytes& source,
                            bool truncated, const EchoRequestKey& key);

// One entry of an ICMPv6 socket's error queue (destination6, offender6).
EchoMatch MatchQueuedError6(const QueuedError& error, const EchoRequestKey& key);

}  // namespace halvex
