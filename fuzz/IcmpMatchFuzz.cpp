// Echo reply and ICMP error matching, and the checksum they rely on, against
// a byte-pair checksum and the matching rules written out plainly. Well-formed
// answers are built on purpose, so the accepting side is fuzzed as much as
// the refusing one.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "echo/IcmpChecksum.h"
#include "echo/IcmpReplyMatch.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// RFC 1071 by the book: big-endian byte pairs, an odd last byte padded with
// zero, carries folded back in.
std::uint16_t PairSum(const Bytes& bytes) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    sum += static_cast<std::uint32_t>(bytes[i] << 8) | (i + 1 < bytes.size() ? bytes[i + 1] : 0);
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return static_cast<std::uint16_t>(sum);
}

void PutChecksum(Bytes& icmp) {
  icmp[2] = icmp[3] = 0;
  const std::uint16_t checksum = static_cast<std::uint16_t>(~PairSum(icmp));
  icmp[2] = static_cast<std::uint8_t>(checksum >> 8);
  icmp[3] = static_cast<std::uint8_t>(checksum);
}

bool ChecksumHolds(const Bytes& icmp) { return PairSum(icmp) == 0xFFFF; }

std::uint16_t Be16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

std::uint32_t Stored32(const Bytes& b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

void Put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}

void Put32(Bytes& b, std::uint32_t stored) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&stored);
  b.insert(b.end(), p, p + 4);
}

// The IP status for an ICMP error type and code, from the platform table.
std::optional<std::int32_t> ErrorStatus(std::uint8_t type, std::uint8_t code) {
  if (type == 3) {
    if (code == 0 || code == 6 || code == 9 || code == 11) return 11002;
    if (code == 2) return 11004;
    if (code == 3) return 11005;
    if (code == 4) return 11009;
    if (code == 5) return 11012;
    return 11003;
  }
  if (type == 11) return code == 1 ? 11014 : 11013;
  if (type == 12) return 11015;
  if (type == 4) return 11016;
  return std::nullopt;
}

bool OurEcho(const Bytes& b, std::size_t at, const halvex::EchoRequestKey& key) {
  return Be16(b, at + 6) == key.sequence && (!key.checkIdentifier || Be16(b, at + 4) == key.identifier);
}

struct Expected {
  bool answers = false;
  std::int32_t status = 0;
};

Expected Expect(const Bytes& icmp, std::uint32_t source, bool truncated,
                const halvex::EchoRequestKey& key) {
  if (icmp.size() < 8) return {};
  if (icmp[0] == 0) {
    if (source != key.target || !OurEcho(icmp, 0, key)) return {};
    if (truncated) return {true, 11050};
    const bool sameData =
        icmp.size() - 8 == static_cast<std::size_t>(key.payload.size()) &&
        Bytes(icmp.begin() + 8, icmp.end()) ==
            Bytes(reinterpret_cast<const std::uint8_t*>(key.payload.data()),
                  reinterpret_cast<const std::uint8_t*>(key.payload.data()) + key.payload.size());
    if (!sameData || (key.checkChecksum && !ChecksumHolds(icmp))) return {};
    return {true, 0};
  }
  const auto status = ErrorStatus(icmp[0], icmp[1]);
  if (!status) return {};
  // The quoted IPv4 header of our request, then its ICMP header.
  const std::size_t ip = 8;
  if (icmp.size() < ip + 20 || (icmp[ip] >> 4) != 4) return {};
  const std::size_t headerLength = (icmp[ip] & 0x0F) * 4u;
  if (headerLength < 20 || ip + headerLength > icmp.size()) return {};
  if (icmp[ip + 9] != 1 || Stored32(icmp, ip + 16) != key.target) return {};
  const std::size_t quoted = ip + headerLength;
  if (icmp.size() < quoted + 8 || icmp[quoted] != 8 || !OurEcho(icmp, quoted, key)) return {};
  if (!truncated && key.checkChecksum && !ChecksumHolds(icmp)) return {};
  return {true, *status};
}

Bytes EchoReply(const halvex::EchoRequestKey& key, std::uint16_t identifier) {
  Bytes icmp{0, 0, 0, 0};
  Put16(icmp, identifier);
  Put16(icmp, key.sequence);
  icmp.insert(icmp.end(), key.payload.begin(), key.payload.end());
  PutChecksum(icmp);
  return icmp;
}

Bytes ErrorMessage(FuzzedDataProvider& in, const halvex::EchoRequestKey& key) {
  Bytes icmp{in.ConsumeIntegral<std::uint8_t>(), in.ConsumeIntegral<std::uint8_t>(), 0, 0};
  Put32(icmp, in.ConsumeIntegral<std::uint32_t>());  // unused or MTU field
  const int words = in.ConsumeIntegralInRange(5, 15);
  Bytes ip(static_cast<std::size_t>(words) * 4, 0);
  ip[0] = static_cast<std::uint8_t>(0x40 | words);
  ip[8] = in.ConsumeIntegral<std::uint8_t>();  // time to live
  ip[9] = 1;
  const std::uint32_t from = in.ConsumeIntegral<std::uint32_t>();
  std::memcpy(ip.data() + 12, &from, 4);
  std::memcpy(ip.data() + 16, &key.target, 4);
  icmp.insert(icmp.end(), ip.begin(), ip.end());
  icmp.insert(icmp.end(), {8, 0, in.ConsumeIntegral<std::uint8_t>(), in.ConsumeIntegral<std::uint8_t>()});
  Put16(icmp, key.identifier);
  Put16(icmp, key.sequence);
  const std::string more = in.ConsumeRandomLengthString(16);
  icmp.insert(icmp.end(), more.begin(), more.end());
  PutChecksum(icmp);
  return icmp;
}

void CheckChecksum(FuzzedDataProvider& in) {
  const std::string text = in.ConsumeRandomLengthString(300);
  const Bytes bytes(text.begin(), text.end());
  // The running sum in parts of even size, the last part any size.
  std::uint64_t sum = 0;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t part = 2 * in.ConsumeIntegralInRange<std::size_t>(0, 40);
    if (part == 0 || at + part >= bytes.size()) part = bytes.size() - at;
    sum = halvex::AddToChecksum(sum, bytes.data() + at, part);
    at += part;
  }
  const std::uint16_t folded = halvex::FoldChecksum(sum);
  std::uint8_t stored[2];
  std::memcpy(stored, &folded, 2);
  const std::uint16_t expected = static_cast<std::uint16_t>(~PairSum(bytes));
  FUZZ_CHECK(Be16(Bytes(stored, stored + 2), 0) == expected, "%zu bytes: checksum %04x, expected %04x",
             bytes.size(), Be16(Bytes(stored, stored + 2), 0), expected);
}

void CheckQueuedError(FuzzedDataProvider& in, const halvex::EchoRequestKey& key) {
  halvex::QueuedError error;
  error.local = in.ConsumeBool();
  error.errorNumber = in.ConsumeIntegralInRange(0, 200);
  error.icmpType = in.ConsumeIntegral<std::uint8_t>();
  error.icmpCode = in.ConsumeIntegral<std::uint8_t>();
  error.destination = in.ConsumeBool() ? key.target : in.ConsumeIntegral<std::uint32_t>();
  error.offender = in.ConsumeIntegral<std::uint32_t>();
  Bytes quoted;
  if (in.ConsumeBool()) {
    quoted = {8, 0, in.ConsumeIntegral<std::uint8_t>(), in.ConsumeIntegral<std::uint8_t>()};
    Put16(quoted, in.ConsumeBool() ? key.identifier : in.ConsumeIntegral<std::uint16_t>());
    Put16(quoted, in.ConsumeBool() ? key.sequence : in.ConsumeIntegral<std::uint16_t>());
  }
  const std::string raw = in.ConsumeRandomLengthString(24);
  quoted.insert(quoted.end(), raw.begin(), raw.end());
  error.quoted = quoted;

  const halvex::EchoMatch match = halvex::MatchQueuedError(error, key);
  // Never an answer to an echo that went elsewhere.
  FUZZ_CHECK(!match.answers || error.destination == key.target, "queued error for another target");
  if (error.local) return;
  const auto status = ErrorStatus(error.icmpType, error.icmpCode);
  const bool ours = error.destination == key.target && status && quoted.size() >= 8 &&
                    quoted[0] == 8 && OurEcho(quoted, 0, key);
  FUZZ_CHECK(match.answers == ours, "queued ICMP error %d/%d: answers %d, expected %d",
             error.icmpType, error.icmpCode, match.answers, ours);
  if (ours) {
    FUZZ_CHECK(match.status == *status && match.from == error.offender,
               "queued ICMP error %d/%d: status %d, expected %d", error.icmpType, error.icmpCode,
               match.status, *status);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string payload = in.ConsumeRandomLengthString(64);
  halvex::EchoRequestKey key;
  key.target = in.ConsumeIntegral<std::uint32_t>();
  key.identifier = in.ConsumeIntegral<std::uint16_t>();
  key.sequence = in.ConsumeIntegral<std::uint16_t>();
  key.checkIdentifier = in.ConsumeBool();
  key.payload = QByteArrayView(payload.data(), static_cast<qsizetype>(payload.size()));
  // A raw socket checks every checksum, with the payload summed beforehand
  // or not; a datagram socket leaves checksums to the kernel.
  key.checkChecksum = in.ConsumeBool();
  if (in.ConsumeBool()) key.payloadSum = halvex::AddToChecksum(0, payload.data(), payload.size());

  Bytes icmp;
  bool wellFormed = false;
  std::uint32_t source = in.ConsumeBool() ? key.target : in.ConsumeIntegral<std::uint32_t>();
  switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0:
      // A datagram socket's reply carries the identifier the kernel chose.
      icmp = EchoReply(key, key.checkIdentifier ? key.identifier : in.ConsumeIntegral<std::uint16_t>());
      wellFormed = source == key.target;
      break;
    case 1:
      icmp = ErrorMessage(in, key);
      break;
    case 2: {
      const std::string raw = in.ConsumeRandomLengthString(120);
      icmp.assign(raw.begin(), raw.end());
      break;
    }
    case 3:
      CheckChecksum(in);
      return 0;
    default:
      CheckQueuedError(in, key);
      return 0;
  }
  // Now and then one byte spoiled, the checksum left as it was.
  if (!icmp.empty() && in.ConsumeBool()) {
    const std::uint8_t flip = in.ConsumeIntegralInRange<std::uint8_t>(1, 255);
    icmp[in.ConsumeIntegralInRange<std::size_t>(0, icmp.size() - 1)] ^= flip;
    wellFormed = false;
  }
  const bool truncated = in.ConsumeBool();

  const halvex::EchoMatch match = halvex::MatchIcmpMessage(icmp, source, truncated, key);
  const Expected expected = Expect(icmp, source, truncated, key);
  if (wellFormed && !truncated)
    FUZZ_CHECK(match.answers && match.status == 0, "a well-formed reply of %zu bytes was refused",
               icmp.size());
  FUZZ_CHECK(match.answers == expected.answers,
             "type %d code %d, %zu bytes, %s checksum, truncated %d, from %08x to %08x, "
             "identifier %04x (checked %d) sequence %04x, %zu payload bytes, checksum checked %d "
             "payload summed %d: answers %d, expected %d",
             icmp.empty() ? -1 : icmp[0], icmp.size() > 1 ? icmp[1] : -1, icmp.size(),
             ChecksumHolds(icmp) ? "right" : "wrong", truncated, source, key.target, key.identifier,
             key.checkIdentifier, key.sequence, payload.size(), key.checkChecksum,
             key.payloadSum.has_value(), match.answers, expected.answers);
  if (expected.answers) {
    FUZZ_CHECK(match.status == expected.status && match.from == source,
               "type %d code %d: status %d, expected %d", icmp[0], icmp[1], match.status,
               expected.status);
    if (expected.status == 0)
      FUZZ_CHECK(match.data.size() == payload.size() &&
                     std::memcmp(match.data.data(), payload.data(), payload.size()) == 0,
                 "a reply's data is not the payload sent");
  }

  // The same message inside an IPv4 header, as a raw socket delivers it.
  const int words = in.ConsumeIntegralInRange(5, 15);
  Bytes packet(static_cast<std::size_t>(words) * 4, 0);
  packet[0] = static_cast<std::uint8_t>(0x40 | words);
  packet[9] = 1;
  std::memcpy(packet.data() + 12, &source, 4);
  std::memcpy(packet.data() + 16, &key.target, 4);  // a raw socket's own address does not matter
  packet.insert(packet.end(), icmp.begin(), icmp.end());
  const bool otherProtocol = in.ConsumeBool();
  if (otherProtocol) packet[9] = 17;
  const halvex::EchoMatch viaIp = halvex::MatchIpPacket(packet, truncated, key);
  FUZZ_CHECK(viaIp.answers == (match.answers && !otherProtocol) &&
                 (!viaIp.answers || (viaIp.status == match.status && viaIp.from == match.from)),
             "inside an IP header: answers %d status %d, alone: answers %d status %d", viaIp.answers,
             viaIp.status, match.answers, match.status);
  return 0;
}
