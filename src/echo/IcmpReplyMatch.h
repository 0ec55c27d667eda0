#pragma once
// Deciding whether a received ICMP packet answers one particular echo
// request. A raw socket sees every ICMP packet of the host, and even a
// datagram socket may see a late answer, so anything that is not provably
// the answer to this request is unrelated and the wait goes on.

#include <QByteArrayView>
#include <cstdint>
#include <optional>
#include <span>

#include "echo/IpAddress.h"

namespace halvex {

// What identifies the echo request that is waiting for its answer.
struct EchoRequestKey {
  std::uint32_t target = 0;      // destination, network order
  std::uint16_t identifier = 0;  // host order
  std::uint16_t sequence = 0;    // host order
  // False on datagram sockets: the kernel sets the identifier and delivers
  // only answers that carry it.
  bool checkIdentifier = true;
  QByteArrayView payload;  // the data sent, which a reply must echo unchanged
  // False on datagram sockets: the kernel checks the checksum of every ICMP
  // message before a ping socket sees it.
  bool checkChecksum = true;
  // The running sum of `payload` (AddToChecksum from 0) when the sender has
  // it already: a reply whose data equals the payload then needs only its
  // header summed.
  std::optional<std::uint64_t> payloadSum;
  // An echo over ICMPv6 goes to target6 instead of target.
  bool ipv6 = false;
  Ipv6Bytes target6{};
};

struct EchoMatch {
  bool answers = false;                // false: unrelated, keep waiting
  std::int32_t status = 0;             // 0 for the echo reply, else the IP status code
  std::uint32_t from = 0;              // who answered, network order
  Ipv6Bytes from6{};                   // who answered an echo over ICMPv6
  std::span<const std::uint8_t> data;  // the echoed data of a reply
};

// An ICMP message (no IP header) from `source`. `truncated` means the
// receive buffer held only its beginning: a reply that is otherwise ours is
// then a general failure, since its data cannot be checked.
EchoMatch MatchIcmpMessage(std::span<const std::uint8_t> icmp, std::uint32_t source, bool truncated,
                           const EchoRequestKey& key);

// A whole IPv4 packet as a raw socket delivers it: the IP header is skipped.
EchoMatch MatchIpPacket(std::span<const std::uint8_t> packet, bool truncated,
                        const EchoRequestKey& key);

// One entry of a socket's error queue.
struct QueuedError {
  bool local = false;   // raised by this host's stack, not by an ICMP message
  int errorNumber = 0;  // the errno of a local error
  std::uint8_t icmpType = 0;
  std::uint8_t icmpCode = 0;
  std::uint32_t destination = 0;         // where the failed packet went, network order; 0 unknown
  std::uint32_t offender = 0;            // who reported the error, network order
  std::span<const std::uint8_t> quoted;  // the start of the failed ICMP message
  Ipv6Bytes destination6{};              // the same two for an error of an ICMPv6 socket
  Ipv6Bytes offender6{};
};

EchoMatch MatchQueuedError(const QueuedError& error, const EchoRequestKey& key);

}  // namespace halvex
