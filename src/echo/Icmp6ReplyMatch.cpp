/*
 * Decides whether a received ICMPv6 message or an error queue entry belongs to the echo that a key
 * describes. Both functions return an untouched match for traffic to skip, and set answers only
 * once their checks have passed.
 */
#include "echo/Icmp6ReplyMatch.h"

#include <cstring>

#include "echo/EchoReply.h"
#include "echo/IcmpErrorStatus.h"

namespace halvex {

namespace {

constexpr std::size_t kIcmpHeaderBytes = 8;

std::uint16_t ReadBigEndian16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

// Reads bytes 4 to 7 unchecked, so callers first make sure of 8 bytes. Both fields are big endian:
// 01 02 is 258.
bool SameEcho(std::span<const std::uint8_t> icmp, const EchoRequestKey& key) {
  if (ReadBigEndian16(icmp.data() + 6) != key.sequence) return false;
  return !key.checkIdentifier || ReadBigEndian16(icmp.data() + 4) == key.identifier;
}

}  // namespace

EchoMatch MatchIcmp6Message(std::span<const std::uint8_t> icmp, const Ipv6Bytes& source,
                            bool truncated, const EchoRequestKey& key) {
  EchoMatch match;
  // Errors reach an ICMPv6 socket through its error queue only.
  if (icmp.size() < kIcmpHeaderBytes || icmp[0] != Icmp6Type::EchoReply) return match;
  if (source != key.target6 || !SameEcho(icmp, key)) return match;
  match.from6 = source;
  // Cut data cannot be compared with the payload, so the echo ends as a failure here.
  if (truncated) {
    match.answers = true;
    match.status = IpStatus::GeneralFailure;  // the reply did not fit
    return match;
  }
  const auto data = icmp.subspan(kIcmpHeaderBytes);
  // The size is compared first, so memcmp stays within both buffers; empty data skips it, as its
  // pointers must not be null.
  const bool sameData =
      data.size() == static_cast<std::size_t>(key.payload.size()) &&
      (data.empty() || std::memcmp(data.data(), key.payload.data(), data.size()) == 0);
  if (!sameData) return match;
  match.answers = true;
  match.data = data;
  return match;
}

EchoMatch MatchQueuedError6(const QueuedError& error, const EchoRequestKey& key) {
  EchoMatch match;
  if (error.destination6 != key.target6) return match;
  if (error.local) {
    // As for IPv4: a local error is raised by our own send, and the queue
    // was emptied before it.
    match.answers = true;
    match.status = StatusFromLocalError(error.errorNumber);
    match.from6 = error.offender6;
    return match;
  }
  const std::optional<std::int32_t> status = StatusFromIcmp6Error(error.icmpType, error.icmpCode);
  if (!status) return match;
  const auto quoted = error.quoted;
  // The error quotes the request that caused it, so the type expected here is EchoRequest, not
  // EchoReply. A quote shorter than the header cannot be matched and is skipped.
  if (quoted.size() < kIcmpHeaderBytes || quoted[0] != Icmp6Type::EchoRequest ||
      !SameEcho(quoted, key))
    return match;
  match.answers = true;
  match.status = *status;
  match.from6 = error.offender6;
  return match;
}

}  // namespace halvex
