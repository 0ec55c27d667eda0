#include "echo/IcmpReplyMatch.h"

#include <cstring>

#include "echo/EchoReply.h"
#include "echo/IcmpChecksum.h"
#include "echo/IcmpErrorStatus.h"

namespace halvex {

namespace {

constexpr std::size_t kIcmpHeaderBytes = 8;
constexpr std::size_t kMinIpHeaderBytes = 20;
constexpr std::uint8_t kProtocolIcmp = 1;

std::uint16_t ReadBigEndian16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

// Network-order address as stored in a packet, compared as stored.
std::uint32_t ReadAddress(const std::uint8_t* bytes) {
  std::uint32_t address;
  std::memcpy(&address, bytes, 4);
  return address;
}

// Identifier and sequence of an echo header (request or reply).
bool SameEcho(std::span<const std::uint8_t> icmp, const EchoRequestKey& key) {
  if (ReadBigEndian16(icmp.data() + 6) != key.sequence) return false;
  return !key.checkIdentifier || ReadBigEndian16(icmp.data() + 4) == key.identifier;
}

// The IPv4 header length of a packet, or 0 when it is no IPv4 packet.
std::size_t IpHeaderLength(std::span<const std::uint8_t> packet) {
  if (packet.size() < kMinIpHeaderBytes || (packet[0] >> 4) != 4) return 0;
  const std::size_t length = static_cast<std::size_t>(packet[0] & 0x0F) * 4;
  if (length < kMinIpHeaderBytes || length > packet.size()) return 0;
  return length;
}

// Whether an ICMP error message quotes our echo request: the quoted IP
// header went to our target and carried ICMP, the quoted ICMP header is an
// echo request with our identifier and sequence.
bool QuotesOurRequest(std::span<const std::uint8_t> quotedIp, const EchoRequestKey& key) {
  const std::size_t headerLength = IpHeaderLength(quotedIp);
  if (headerLength == 0) return false;
  if (quotedIp[9] != kProtocolIcmp || ReadAddress(quotedIp.data() + 16) != key.target) return false;
  const auto quotedIcmp = quotedIp.subspan(headerLength);
  return quotedIcmp.size() >= kIcmpHeaderBytes && quotedIcmp[0] == IcmpType::EchoRequest &&
         SameEcho(quotedIcmp, key);
}

bool ChecksumRight(std::span<const std::uint8_t> icmp) {
  return FoldChecksum(AddToChecksum(0, icmp.data(), icmp.size())) == 0;
}

// For a reply whose data has been found equal to the payload: the data sums
// like the payload, so only the header is left to add.
bool ReplyChecksumRight(std::span<const std::uint8_t> icmp, const EchoRequestKey& key) {
  if (!key.checkChecksum) return true;
  if (!key.payloadSum) return ChecksumRight(icmp);
  return FoldChecksum(AddToChecksum(*key.payloadSum, icmp.data(), kIcmpHeaderBytes)) == 0;
}

}  // namespace

EchoMatch MatchIcmpMessage(std::span<const std::uint8_t> icmp, std::uint32_t source, bool truncated,
                           const EchoRequestKey& key) {
  EchoMatch match;
  if (icmp.size() < kIcmpHeaderBytes) return match;
  const std::uint8_t type = icmp[0];
  if (type == IcmpType::EchoReply) {
    if (source != key.target || !SameEcho(icmp, key)) return match;
    if (truncated) {
      match.answers = true;
      match.status = IpStatus::GeneralFailure;  // the reply did not fit
      match.from = source;
      return match;
    }
    const auto data = icmp.subspan(kIcmpHeaderBytes);
    const bool sameData =
        data.size() == static_cast<std::size_t>(key.payload.size()) &&
        (data.empty() || std::memcmp(data.data(), key.payload.data(), data.size()) == 0);
    if (!sameData || !ReplyChecksumRight(icmp, key)) return match;
    match.answers = true;
    match.from = source;
    match.data = data;
    return match;
  }
  const std::optional<std::int32_t> status = StatusFromIcmpError(type, icmp[1]);
  if (!status || !QuotesOurRequest(icmp.subspan(kIcmpHeaderBytes), key)) return match;
  if (!truncated && key.checkChecksum && !ChecksumRight(icmp)) return match;
  match.answers = true;
  match.status = *status;
  match.from = source;
  return match;
}

EchoMatch MatchIpPacket(std::span<const std::uint8_t> packet, bool truncated,
                        const EchoRequestKey& key) {
  const std::size_t headerLength = IpHeaderLength(packet);
  if (headerLength == 0 || packet[9] != kProtocolIcmp) return EchoMatch{};
  return MatchIcmpMessage(packet.subspan(headerLength), ReadAddress(packet.data() + 12), truncated,
                          key);
}

EchoMatch MatchQueuedError(const QueuedError& error, const EchoRequestKey& key) {
  EchoMatch match;
  // A queued error always names where the failed packet went.
  if (error.destination != key.target) return match;
  if (error.local) {
    // This host refused our own packet. Local errors are raised while the
    // packet is sent and fail that send; the queue is emptied before the
    // send after any echo that did not end with its reply, so one found
    // while waiting can only concern this echo.
    match.answers = true;
    match.status = StatusFromLocalError(error.errorNumber);
    match.from = error.offender;
    return match;
  }
  const std::optional<std::int32_t> status = StatusFromIcmpError(error.icmpType, error.icmpCode);
  if (!status) return match;
  const auto quoted = error.quoted;
  if (quoted.size() < kIcmpHeaderBytes || quoted[0] != IcmpType::EchoRequest ||
      !SameEcho(quoted, key))
    return match;
  match.answers = true;
  match.status = *status;
  match.from = error.offender;
  return match;
}

}  // namespace halvex
