/*
 * Checks which ICMPv6 messages and error-queue entries count as the answer to one outstanding echo
 * request. Small builders produce the raw bytes and the request key, and two tables vary them a
 * little at a time around a matching case. Message rows run twice, once with the identifier
 * checked and once without, because raw and ping sockets differ in that respect. Queued rows are
 * copied into an error record and matched with the identifier checked. Status, sender and data are
 * compared just for rows that are expected to answer.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/errqueue.h>

#include <QByteArray>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "echo/Icmp6ReplyMatch.h"

namespace halvex {
namespace {

using Bytes = std::vector<std::uint8_t>;

// inet_pton writes the address in network order, so the copied bytes compare directly with those
// of a packet or a key.
Ipv6Bytes Bytes6(const char* text) {
  in6_addr binary{};
  EXPECT_EQ(inet_pton(AF_INET6, text, &binary), 1) << text;
  Ipv6Bytes bytes;
  std::memcpy(bytes.data(), &binary, bytes.size());
  return bytes;
}

const Ipv6Bytes kTarget = Bytes6("fd00:1::2");
const Ipv6Bytes kRouter = Bytes6("fd00:9::1");
const Ipv6Bytes kNone{};
constexpr std::uint16_t kIdentifier = 0x1234;
constexpr std::uint16_t kSequence = 0xABCD;
// The explicit length of 28 keeps the bytes after the embedded zero; without it the array would
// end at the zero, after 15 bytes, and a comparison that stops at a zero would go unnoticed.
const QByteArray kPayload("halvex payload \0 with a zero", 28);

Bytes Echo(std::uint8_t type, std::uint16_t identifier, std::uint16_t sequence,
           const QByteArray& data) {
  // One vector of the final size: growing an 8-byte one by insert makes
  // g++ 12 warn of a read past its end (-Wstringop-overread) that never happens.
  Bytes icmp(8 + static_cast<std::size_t>(data.size()));
  icmp[0] = type;
  icmp[2] = 0x5A;  // any checksum: the kernel has checked it already
  icmp[3] = 0xA5;
  // Identifier and sequence travel high byte first: 0x1234 is stored as 0x12, 0x34 and 0xABCD as
  // 0xAB, 0xCD.
  icmp[4] = static_cast<std::uint8_t>(identifier >> 8);
  icmp[5] = static_cast<std::uint8_t>(identifier);
  icmp[6] = static_cast<std::uint8_t>(sequence >> 8);
  icmp[7] = static_cast<std::uint8_t>(sequence);
  std::copy(data.begin(), data.end(), icmp.begin() + 8);
  return icmp;
}

Bytes OurReply() { return Echo(129, kIdentifier, kSequence, kPayload); }

// The key describes the request that a message has to answer. Its payload is a view of kPayload,
// which lives as long as the program, so the returned key stays valid. Checksum checking is off
// because Echo() writes a fixed, made-up checksum.
EchoRequestKey Key(bool checkIdentifier) {
  EchoRequestKey key;
  key.ipv6 = true;
  key.target6 = kTarget;
  key.identifier = kIdentifier;
  key.sequence = kSequence;
  key.checkIdentifier = checkIdentifier;
  key.checkChecksum = false;
  key.payload = QByteArrayView(kPayload);
  return key;
}

// One message and its expected verdict for both socket kinds. The status is compared only where a
// verdict is true, so rejected rows just carry 0.
struct MessageCase {
  std::string name;
  Bytes icmp;
  Ipv6Bytes source;
  bool truncated;
  bool answersRaw;       // identifier checked (raw socket)
  bool answersDatagram;  // identifier the kernel's (ping socket)
  std::int32_t status;
};

std::vector<MessageCase> MessageCases() {
  Bytes changedData = OurReply();
  // This flips one bit in the last byte and the next copy flips one in the first data byte, at
  // offset 8, so a comparison that misses either end of the payload fails.
  changedData.back() ^= 0x01;
  Bytes firstDataByte = OurReply();
  firstDataByte[8] ^= 0x80;
  // The shorter payload is a pure prefix of ours and the longer one starts with all of ours, so
  // the length alone tells them apart.
  const QByteArray shorter = kPayload.left(kPayload.size() - 1);
  const QByteArray longer = kPayload + 'x';
  Bytes headerOnly = OurReply();
  // Seven bytes are one less than the echo header, which cuts off the low byte of the sequence.
  headerOnly.resize(7);
  return {
      {"OurReply", OurReply(), kTarget, false, true, true, 0},
      {"WrongIdentifier", Echo(129, kIdentifier + 1, kSequence, kPayload), kTarget, false, false,
       true, 0},
      {"WrongSequence", Echo(129, kIdentifier, kSequence - 1, kPayload), kTarget, false, false,
       false, 0},
      {"WrongSource", OurReply(), kRouter, false, false, false, 0},
      {"WrongSourceUnspecified", OurReply(), kNone, false, false, false, 0},
      {"WrongDataLastByte", changedData, kTarget, false, false, false, 0},
      {"WrongDataFirstByte", firstDataByte, kTarget, false, false, false, 0},
      {"ShorterData", Echo(129, kIdentifier, kSequence, shorter), kTarget, false, false, false, 0},
      {"LongerData", Echo(129, kIdentifier, kSequence, longer), kTarget, false, false, false, 0},
      {"TruncatedOurs", OurReply(), kTarget, true, true, true, 11050},
      {"TruncatedOtherSequence", Echo(129, kIdentifier, kSequence + 1, kPayload), kTarget, true,
       false, false, 0},
      {"ShorterThanAHeader", headerOnly, kTarget, false, false, false, 0},
      {"EchoRequestNotReply", Echo(128, kIdentifier, kSequence, kPayload), kTarget, false, false,
       false, 0},
      // The ICMP type number of a reply means nothing in ICMPv6.
      {"Icmpv4ReplyType", Echo(0, kIdentifier, kSequence, kPayload), kTarget, false, false, false,
       0},
      // Errors are read from the error queue, never from the packets.
      {"ErrorPacket", Echo(1, 0, 0, QByteArray(40, '\0')), kRouter, false, false, false, 0},
  };
}

class Icmp6MessageMatch : public ::testing::TestWithParam<MessageCase> {};

// A row is matched under both keys. WrongIdentifier shows why: the raw key must reject it, while
// the datagram key must accept the same bytes.
TEST_P(Icmp6MessageMatch, AcceptsOnlyWhatAnswersOurEcho) {
  const MessageCase& row = GetParam();
  for (const bool raw : {true, false}) {
    SCOPED_TRACE(raw ? "raw socket" : "datagram socket");
    const EchoMatch match = MatchIcmp6Message(row.icmp, row.source, row.truncated, Key(raw));
    const bool answers = raw ? row.answersRaw : row.answersDatagram;
    EXPECT_EQ(match.answers, answers);
    // Continue rather than return, so that a rejection for the raw socket does not skip the
    // datagram round.
    if (!answers) continue;
    EXPECT_EQ(match.status, row.status);
    EXPECT_EQ(match.from6, row.source);
    // The IPv4 sender field must stay zero for an IPv6 match.
    EXPECT_EQ(match.from, 0u);
    const QByteArray data(reinterpret_cast<const char*>(match.data.data()),
                          static_cast<qsizetype>(match.data.size()));
    // A truncated reply of ours answers with status 11050 but must hand over no data; a good reply
    // gives back all 28 bytes.
    EXPECT_EQ(data, row.status == 0 ? kPayload : QByteArray());
  }
}

// The row names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Table, Icmp6MessageMatch, ::testing::ValuesIn(MessageCases()),
                         [](const auto& info) { return info.param.name; });

// With an empty payload a bare 8-byte header is a full match, and one extra byte must still be
// rejected.
TEST(Icmp6MessageMatch, EmptyPayloadNeedsAnEmptyReply) {
  EchoRequestKey key = Key(true);
  key.payload = QByteArrayView();
  EXPECT_TRUE(
      MatchIcmp6Message(Echo(129, kIdentifier, kSequence, {}), kTarget, false, key).answers);
  EXPECT_FALSE(
      MatchIcmp6Message(Echo(129, kIdentifier, kSequence, "x"), kTarget, false, key).answers);
}

// One error-queue entry. Local rows set errorNumber and leave type, code and quote empty; ICMP
// rows do the reverse.
struct QueuedCase {
  std::string name;
  bool local;
  int errorNumber;
  std::uint8_t type;
  std::uint8_t code;
  Ipv6Bytes destination;
  Bytes quoted;
  bool answers;
  std::int32_t status;
};

std::vector<QueuedCase> QueuedCases() {
  const Bytes ourRequest = Echo(128, kIdentifier, kSequence, kPayload);
  Bytes cutQuote = ourRequest;
  // Seven bytes end inside the sequence field, so the quote can't prove which request it is about.
  cutQuote.resize(7);
  return {
      {"AdminProhibited", false, 0, 1, 1, kTarget, ourRequest, true, 11003},
      {"NoRoute", false, 0, 1, 0, kTarget, ourRequest, true, 11002},
      {"PortUnreachable", false, 0, 1, 4, kTarget, ourRequest, true, 11005},
      {"PacketTooBig", false, 0, 2, 0, kTarget, ourRequest, true, 11009},
      {"HopLimitExceeded", false, 0, 3, 0, kTarget, ourRequest, true, 11013},
      {"QuotingOtherSequence", false, 0, 1, 1, kTarget,
       Echo(128, kIdentifier, kSequence + 1, kPayload), false, 0},
      {"QuotingOtherIdentifier", false, 0, 1, 1, kTarget,
       Echo(128, kIdentifier + 1, kSequence, kPayload), false, 0},
      {"QuotingOtherDestination", false, 0, 1, 1, kRouter, ourRequest, false, 0},
      {"QuotingAReply", false, 0, 1, 1, kTarget, Echo(129, kIdentifier, kSequence, kPayload), false,
       0},
      {"QuoteCutShort", false, 0, 1, 1, kTarget, cutQuote, false, 0},
      {"InformationalType", false, 0, 137, 0, kTarget, ourRequest, false, 0},
      {"LocalNetUnreachable", true, ENETUNREACH, 0, 0, kTarget, {}, true, 11002},
      {"LocalMessageTooLong", true, EMSGSIZE, 0, 0, kTarget, {}, true, 11009},
      {"LocalForOtherDestination", true, EHOSTUNREACH, 0, 0, kRouter, {}, false, 0},
  };
}

class Icmp6QueuedErrorMatch : public ::testing::TestWithParam<QueuedCase> {};

// The quote starts at the ICMPv6 header, with no IPv6 header before it, so the original
// destination comes from its own field.
TEST_P(Icmp6QueuedErrorMatch, AcceptsOnlyErrorsAboutOurEcho) {
  const QueuedCase& row = GetParam();
  QueuedError error;
  error.local = row.local;
  error.errorNumber = row.errorNumber;
  error.icmpType = row.type;
  error.icmpCode = row.code;
  error.destination6 = row.destination;
  error.offender6 = kRouter;
  error.quoted = row.quoted;
  const EchoMatch match = MatchQueuedError6(error, Key(true));
  EXPECT_EQ(match.answers, row.answers);
  if (!row.answers) return;
  EXPECT_EQ(match.status, row.status);
  // The sender reported is the offender, not the destination of the failed request, and this holds
  // for local errors too.
  EXPECT_EQ(match.from6, kRouter);
  EXPECT_TRUE(match.data.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, Icmp6QueuedErrorMatch, ::testing::ValuesIn(QueuedCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace halvex
