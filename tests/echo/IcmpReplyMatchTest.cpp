/*
 * Checks which IPv4 packets, bare ICMP messages and error-queue entries are taken as the answer to
 * one echo request. Builders assemble real byte layouts from the inside out: an echo message, an
 * IP header around it, and an ICMP error that quotes such a packet. The packet table is run twice,
 * without and with a precomputed payload sum, and the verdicts must agree. The remaining tests
 * call the message and queue matchers directly, for socket differences, truncation, broken headers
 * and local errors.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <cstring>
#include <string>
#include <vector>

#include "echo/IcmpChecksum.h"
#include "echo/IcmpReplyMatch.h"

namespace halvex {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copying the octets keeps them in network order in memory on any host, so the value can be copied
// straight into a header and compared with one read from it.
std::uint32_t Address(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  const std::uint8_t bytes[4] = {a, b, c, d};
  std::uint32_t address;
  std::memcpy(&address, bytes, 4);
  return address;
}

const std::uint32_t kTarget = Address(10, 1, 2, 3);
const std::uint32_t kRouter = Address(10, 9, 9, 1);
const std::uint32_t kSelf = Address(10, 1, 2, 100);
constexpr std::uint16_t kIdentifier = 0x1234;
constexpr std::uint16_t kSequence = 0xABCD;
const QByteArray kPayload("halvex payload \0 with a zero", 28);

void SetChecksum(Bytes& icmp) {
  // The field lies inside the summed range, so it has to be zero first; an old value there would
  // end up in the new checksum.
  icmp[2] = icmp[3] = 0;
  const std::uint16_t checksum = FoldChecksum(AddToChecksum(0, icmp.data(), icmp.size()));
  // The checksum is copied in memory order, without a byte swap, because the sum is built to be
  // stored that way.
  std::memcpy(icmp.data() + 2, &checksum, 2);
}

Bytes Echo(std::uint8_t type, std::uint16_t identifier, std::uint16_t sequence,
           const QByteArray& data) {
  Bytes icmp = {type,
                0,
                0,
                0,
                static_cast<std::uint8_t>(identifier >> 8),
                static_cast<std::uint8_t>(identifier),
                static_cast<std::uint8_t>(sequence >> 8),
                static_cast<std::uint8_t>(sequence)};
  // The first 8 bytes are the header. The payload must be in place before SetChecksum(), which
  // sums the whole message.
  icmp.resize(8 + static_cast<std::size_t>(data.size()));
  if (!data.isEmpty()) std::memcpy(icmp.data() + 8, data.constData(), icmp.size() - 8);
  SetChecksum(icmp);
  return icmp;
}

Bytes OurReply() { return Echo(0, kIdentifier, kSequence, kPayload); }

// An IPv4 packet; `optionWords` 32-bit words of options lengthen the header.
Bytes Ip(std::uint32_t source, std::uint32_t destination, const Bytes& body,
         std::uint8_t protocol = 1, int optionWords = 0) {
  // The zero fill also leaves the IP header checksum at zero. The accepted rows therefore show
  // that a match doesn't depend on it.
  Bytes packet(20 + optionWords * 4, 0);
  // The high half is version 4 and the low half the header length in 32-bit words: two option
  // words give 0x47, a header of 28 bytes.
  packet[0] = static_cast<std::uint8_t>(0x40 | (5 + optionWords));
  // The total length covers header and body: our 36-byte reply behind a plain header gives 56,
  // stored as 0x00, 0x38.
  const auto total = static_cast<std::uint16_t>(packet.size() + body.size());
  packet[2] = static_cast<std::uint8_t>(total >> 8);
  packet[3] = static_cast<std::uint8_t>(total);
  packet[8] = 64;
  packet[9] = protocol;
  std::memcpy(packet.data() + 12, &source, 4);
  std::memcpy(packet.data() + 16, &destination, 4);
  for (int i = 0; i < optionWords * 4; ++i) packet[20 + i] = 1;  // no-operation options
  packet.insert(packet.end(), body.begin(), body.end());
  return packet;
}

// An ICMP error quoting the start of `failed` (IP header and 8 bytes).
Bytes IcmpError(std::uint8_t type, std::uint8_t code, const Bytes& failed) {
  // The low half of the first byte counts 32-bit words, so 0x45 gives 20 bytes and the quote takes
  // 28, ending right after the echo sequence.
  const std::size_t headerLength = static_cast<std::size_t>(failed[0] & 0x0F) * 4;
  Bytes icmp = {type, code, 0, 0, 0, 0, 0, 0};
  // The minimum keeps the copy inside a failed packet that is shorter than header plus 8 bytes.
  icmp.insert(
      icmp.end(), failed.begin(),
      failed.begin() + static_cast<std::ptrdiff_t>(std::min(failed.size(), headerLength + 8)));
  SetChecksum(icmp);
  return icmp;
}

// The request as a router would see it: from us to the target, with type 8, the echo request.
Bytes OurRequestOnTheWire() {
  return Ip(kSelf, kTarget, Echo(8, kIdentifier, kSequence, kPayload));
}

// The checksum setting and the payload sum keep their defaults here. The table's checksum rows
// rely on that default rejecting a wrong sum. The payload is a view of kPayload, which outlives
// the key.
EchoRequestKey Key(bool checkIdentifier = true) {
  EchoRequestKey key;
  key.target = kTarget;
  key.identifier = kIdentifier;
  key.sequence = kSequence;
  key.checkIdentifier = checkIdentifier;
  key.payload = QByteArrayView(kPayload);
  return key;
}

// For rejected rows, status and sender are filled with 0 and not compared.
struct PacketCase {
  std::string name;
  Bytes packet;  // as a raw socket delivers it
  bool answers;
  std::int32_t status;
  std::uint32_t from;
};

// Replies must come from the target itself, but errors may come from any router, so those rows are
// decided by the packet they quote. The row with IP options catches a matcher that assumes a
// 20-byte header, since the options would then be read as ICMP.
std::vector<PacketCase> RawPacketCases() {
  Bytes badChecksum = OurReply();
  // The two changes shift the 16-bit sum by 0x100 and 2, up or down, which can't cancel out.
  badChecksum[10] ^= 0x01;
  badChecksum[11] ^= 0x02;  // keeps the length, breaks the sum
  // Identifier, sequence, source and data all ours: only the sum can reject it.
  Bytes wrongChecksumField = OurReply();
  wrongChecksumField[2] ^= 0x10;
  wrongChecksumField[3] ^= 0x01;
  Bytes changedData = OurReply();
  changedData.back() ^= 0x01;
  // The checksum is made right again for the altered data, so the payload comparison has to reject
  // this one.
  SetChecksum(changedData);
  const QByteArray shorter = kPayload.left(kPayload.size() - 1);
  const QByteArray longer = kPayload + 'x';
  return {
      {"OurReply", Ip(kTarget, kSelf, OurReply()), true, 0, kTarget},
      {"OurReplyBehindIpOptions", Ip(kTarget, kSelf, OurReply(), 1, 2), true, 0, kTarget},
      {"OtherIdentifier", Ip(kTarget, kSelf, Echo(0, kIdentifier + 1, kSequence, kPayload)), false,
       0, 0},
      {"OtherSequence", Ip(kTarget, kSelf, Echo(0, kIdentifier, kSequence - 1, kPayload)), false, 0,
       0},
      {"OtherSource", Ip(kRouter, kSelf, OurReply()), false, 0, 0},
      {"ChangedData", Ip(kTarget, kSelf, changedData), false, 0, 0},
      {"ShorterData", Ip(kTarget, kSelf, Echo(0, kIdentifier, kSequence, shorter)), false, 0, 0},
      {"LongerData", Ip(kTarget, kSelf, Echo(0, kIdentifier, kSequence, longer)), false, 0, 0},
      {"BadChecksum", Ip(kTarget, kSelf, badChecksum), false, 0, 0},
      {"OnlyTheChecksumFieldWrong", Ip(kTarget, kSelf, wrongChecksumField), false, 0, 0},
      {"EchoRequestNotReply", Ip(kTarget, kSelf, Echo(8, kIdentifier, kSequence, kPayload)), false,
       0, 0},
      {"NotIcmp", Ip(kTarget, kSelf, OurReply(), 17), false, 0, 0},
      {"HostUnreachableQuotingUs", Ip(kRouter, kSelf, IcmpError(3, 1, OurRequestOnTheWire())), true,
       11003, kRouter},
      {"TtlExceededQuotingUs", Ip(kRouter, kSelf, IcmpError(11, 0, OurRequestOnTheWire())), true,
       11013, kRouter},
      {"UnreachableQuotingOtherDestination",
       Ip(kRouter, kSelf,
          IcmpError(3, 1, Ip(kSelf, kRouter, Echo(8, kIdentifier, kSequence, kPayload)))),
       false, 0, 0},
      {"UnreachableQuotingOtherSequence",
       Ip(kRouter, kSelf,
          IcmpError(3, 1, Ip(kSelf, kTarget, Echo(8, kIdentifier, kSequence + 1, kPayload)))),
       false, 0, 0},
      {"UnreachableQuotingOtherIdentifier",
       Ip(kRouter, kSelf,
          IcmpError(3, 1, Ip(kSelf, kTarget, Echo(8, kIdentifier + 1, kSequence, kPayload)))),
       false, 0, 0},
      {"UnreachableQuotingUdp",
       Ip(kRouter, kSelf,
          IcmpError(3, 3, Ip(kSelf, kTarget, Echo(8, kIdentifier, kSequence, kPayload), 17))),
       false, 0, 0},
      {"RedirectQuotingUsIsNoFailure", Ip(kRouter, kSelf, IcmpError(5, 1, OurRequestOnTheWire())),
       false, 0, 0},
  };
}

// One fixture serves two tests, so a new row in the table is checked with and without the payload
// sum.
class RawPacketMatch : public ::testing::TestWithParam<PacketCase> {};

TEST_P(RawPacketMatch, AcceptsOnlyWhatAnswersOurEcho) {
  const PacketCase& row = GetParam();
  const EchoMatch match = MatchIpPacket(row.packet, false, Key());
  EXPECT_EQ(match.answers, row.answers);
  // The fields below have a meaning only for a match.
  if (!row.answers) return;
  EXPECT_EQ(match.status, row.status);
  // For an error this is the outer source, the router that sent it, not the destination inside the
  // quote.
  EXPECT_EQ(match.from, row.from);
  if (row.status == 0) {
    const QByteArray data(reinterpret_cast<const char*>(match.data.data()),
                          static_cast<qsizetype>(match.data.size()));
    EXPECT_EQ(data, kPayload);
  }
}

// A raw socket's engine hands over the payload's sum that it computed for
// the request: every verdict must stay the same, a bad checksum included.
TEST_P(RawPacketMatch, SameVerdictsWithTheSendersPayloadSum) {
  const PacketCase& row = GetParam();
  EchoRequestKey key = Key();
  // The sum must cover exactly the bytes in key.payload. The header in front has 8 bytes, an even
  // number, so the two partial sums can be added to give the sum of the whole message.
  key.payloadSum =
      AddToChecksum(0, kPayload.constData(), static_cast<std::size_t>(kPayload.size()));
  const EchoMatch match = MatchIpPacket(row.packet, false, key);
  EXPECT_EQ(match.answers, row.answers);
  if (row.answers) EXPECT_EQ(match.status, row.status);
}

INSTANTIATE_TEST_SUITE_P(Packets, RawPacketMatch, ::testing::ValuesIn(RawPacketCases()),
                         [](const auto& info) { return info.param.name; });

// An odd payload of 17 bytes has its last byte padded with a zero in the sum, and the precomputed
// sum must agree with that.
TEST(IcmpReplyMatch, PayloadSumCoversOddPayloads) {
  const QByteArray odd("odd-sized payload", 17);
  EchoRequestKey key = Key();
  key.payload = QByteArrayView(odd);
  key.payloadSum = AddToChecksum(0, odd.constData(), static_cast<std::size_t>(odd.size()));
  Bytes reply = Echo(0, kIdentifier, kSequence, odd);
  EXPECT_TRUE(MatchIcmpMessage(reply, kTarget, false, key).answers);
  // Only the checksum field changes, so header and payload still match and the sum alone must
  // reject it.
  reply[2] ^= 0x01;
  EXPECT_FALSE(MatchIcmpMessage(reply, kTarget, false, key).answers);
}

TEST(IcmpReplyMatch, DatagramSocketsLeaveTheChecksumToTheKernel) {
  // The kernel drops a ping socket's messages with a bad checksum before
  // they are queued; everything else is still checked.
  Bytes reply = OurReply();
  reply[2] ^= 0x01;
  EchoRequestKey key = Key(false);
  // Identifier and checksum checks are separate switches; Key(false) turns off only the first.
  key.checkChecksum = false;
  EXPECT_TRUE(MatchIcmpMessage(reply, kTarget, false, key).answers);
  // With the checksum ignored, one changed data bit must still be caught by the payload
  // comparison, and a wrong source by the address.
  reply.back() ^= 0x01;
  EXPECT_FALSE(MatchIcmpMessage(reply, kTarget, false, key).answers);
  EXPECT_FALSE(MatchIcmpMessage(OurReply(), kRouter, false, key).answers);
}

TEST(IcmpReplyMatch, DatagramSocketsLeaveTheIdentifierToTheKernel) {
  // A ping socket's reply carries the identifier the kernel chose.
  const Bytes reply = Echo(0, 0x7777, kSequence, kPayload);
  // The same bytes pass or fail depending on the identifier switch alone; the sequence is compared
  // either way.
  EXPECT_TRUE(MatchIcmpMessage(reply, kTarget, false, Key(false)).answers);
  EXPECT_FALSE(MatchIcmpMessage(reply, kTarget, false, Key(true)).answers);
  EXPECT_FALSE(
      MatchIcmpMessage(Echo(0, 0x7777, kSequence + 1, kPayload), kTarget, false, Key(false))
          .answers);
}

TEST(IcmpReplyMatch, TruncatedReplyOfOursIsGeneralFailure) {
  Bytes cut = OurReply();
  // Twelve bytes keep the header and 4 of the 28 payload bytes. The header is enough to recognise
  // our reply, but neither the payload nor the checksum can match any more, so the truncated flag
  // must settle the result before those checks reject it.
  cut.resize(12);
  const EchoMatch match = MatchIcmpMessage(cut, kTarget, true, Key());
  EXPECT_TRUE(match.answers);
  EXPECT_EQ(match.status, 11050);
  // Someone else's truncated reply is still none of our business.
  Bytes foreign = Echo(0, kIdentifier, kSequence + 5, kPayload);
  foreign.resize(12);
  EXPECT_FALSE(MatchIcmpMessage(foreign, kTarget, true, Key()).answers);
}

TEST(IcmpReplyMatch, ShortOrBrokenPacketsAreIgnored) {
  // Three bytes are less than the 8-byte ICMP header.
  EXPECT_FALSE(MatchIcmpMessage(Bytes{0, 0, 0}, kTarget, false, Key()).answers);
  Bytes notIpv4 = Ip(kTarget, kSelf, OurReply());
  // 0x65 keeps the header length of 5 words and changes just the version, from 4 to 6.
  notIpv4[0] = 0x65;
  EXPECT_FALSE(MatchIpPacket(notIpv4, false, Key()).answers);
  Bytes headerTooLong = Ip(kTarget, kSelf, Bytes{});
  // 0x4F claims 15 words, a header of 60 bytes, while the packet holds 20.
  headerTooLong[0] = 0x4F;
  EXPECT_FALSE(MatchIpPacket(headerTooLong, false, Key()).answers);
}

// An empty payload must match exactly too: the bare header answers, and a reply with one stray
// byte does not.
TEST(IcmpReplyMatch, EmptyPayloadReply) {
  EchoRequestKey key = Key();
  key.payload = QByteArrayView();
  EXPECT_TRUE(
      MatchIcmpMessage(Echo(0, kIdentifier, kSequence, QByteArray()), kTarget, false, key).answers);
  EXPECT_FALSE(
      MatchIcmpMessage(Echo(0, kIdentifier, kSequence, QByteArray("x")), kTarget, false, key)
          .answers);
}

// Builds an entry that came from an ICMP message; the local flag keeps its default. The offender
// is kRouter, so tests can tell it from the destination.
QueuedError IcmpQueued(std::uint8_t type, std::uint8_t code, std::uint32_t destination,
                       const Bytes& quoted) {
  QueuedError error;
  error.icmpType = type;
  error.icmpCode = code;
  error.destination = destination;
  error.offender = kRouter;
  error.quoted = quoted;
  return error;
}

TEST(IcmpReplyMatch, QueuedIcmpErrorsMustQuoteOurRequest) {
  // Unlike the error packets above, the quote here starts directly at the ICMP header, so the
  // destination is passed beside it.
  const Bytes ours = Echo(8, kIdentifier, kSequence, kPayload);
  EchoMatch match = MatchQueuedError(IcmpQueued(3, 1, kTarget, ours), Key());
  EXPECT_TRUE(match.answers);
  EXPECT_EQ(match.status, 11003);
  EXPECT_EQ(match.from, kRouter);
  EXPECT_EQ(MatchQueuedError(IcmpQueued(3, 0, kTarget, ours), Key()).status, 11002);
  EXPECT_EQ(MatchQueuedError(IcmpQueued(11, 1, kTarget, ours), Key()).status, 11014);

  // The quote is ours, so the separate destination field alone must reject this entry.
  EXPECT_FALSE(MatchQueuedError(IcmpQueued(3, 1, kRouter, ours), Key()).answers);
  const Bytes otherSequence = Echo(8, kIdentifier, kSequence + 1, kPayload);
  EXPECT_FALSE(MatchQueuedError(IcmpQueued(3, 1, kTarget, otherSequence), Key()).answers);
  const Bytes otherIdentifier = Echo(8, kIdentifier + 1, kSequence, kPayload);
  EXPECT_FALSE(MatchQueuedError(IcmpQueued(3, 1, kTarget, otherIdentifier), Key()).answers);
  // The entry rejected just above is accepted once the identifier is left to the kernel.
  EXPECT_TRUE(MatchQueuedError(IcmpQueued(3, 1, kTarget, otherIdentifier), Key(false)).answers);
  EXPECT_FALSE(MatchQueuedError(IcmpQueued(5, 0, kTarget, ours), Key()).answers);
  // Six bytes hold the identifier but end before the sequence, so the request can't be confirmed.
  const Bytes cut(ours.begin(), ours.begin() + 6);
  EXPECT_FALSE(MatchQueuedError(IcmpQueued(3, 1, kTarget, cut), Key()).answers);
}

// A local error is accepted here without a quote, so the destination is what ties it to our
// request; changing it to kRouter must end the match.
TEST(IcmpReplyMatch, QueuedLocalErrorsForOurTarget) {
  QueuedError error;
  error.local = true;
  error.errorNumber = ENETUNREACH;
  error.destination = kTarget;
  EchoMatch match = MatchQueuedError(error, Key());
  EXPECT_TRUE(match.answers);
  EXPECT_EQ(match.status, 11002);
  error.errorNumber = EMSGSIZE;
  EXPECT_EQ(MatchQueuedError(error, Key()).status, 11009);
  error.destination = kRouter;
  EXPECT_FALSE(MatchQueuedError(error, Key()).answers);
}

}  // namespace
}  // namespace halvex
