#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>

#include <QString>
#include <cstring>

#include "echo/EchoReply.h"
#include "echo/IcmpEchoEngine.h"
#include "echo/IpAddress.h"

namespace halvex {
namespace {

Ipv6Bytes Bytes6(const char* text) {
  in6_addr binary{};
  EXPECT_EQ(inet_pton(AF_INET6, text, &binary), 1) << text;
  Ipv6Bytes bytes;
  std::memcpy(bytes.data(), &binary, bytes.size());
  return bytes;
}

struct FormCase {
  const char* typed;
  const char* canonical;
};

class Ipv6TextForm : public ::testing::TestWithParam<FormCase> {};

// RFC 5952: lower case, no leading zeros, the longest run of zero groups
// (the first of equal runs) as "::", a single zero group kept.
TEST_P(Ipv6TextForm, IsTheStandardCompressedForm) {
  const FormCase& row = GetParam();
  const auto parsed = ParseIpv6Literal(QString::fromLatin1(row.typed));
  ASSERT_TRUE(parsed.has_value()) << row.typed;
  EXPECT_TRUE(parsed->ipv6);
  EXPECT_EQ(FormatIpv6(parsed->bytes), QString::fromLatin1(row.canonical));
  EXPECT_EQ(CanonicalAddressText(QString::fromLatin1(row.typed)),
            QString::fromLatin1(row.canonical));
}

INSTANTIATE_TEST_SUITE_P(Texts, Ipv6TextForm,
                         ::testing::Values(FormCase{"::1", "::1"},
                                           FormCase{"0:0:0:0:0:0:0:1", "::1"},
                                           FormCase{"FD00:1:0:0:0:0:0:2", "fd00:1::2"},
                                           FormCase{"fd00:0001::0002", "fd00:1::2"},
                                           FormCase{"2001:DB8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
                                           FormCase{"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},
                                           FormCase{"2001:0db8:85a3:0000:0000:8a2e:0370:7334",
                                                    "2001:db8:85a3::8a2e:370:7334"},
                                           FormCase{"::", "::"},
                                           FormCase{"::ffff:10.0.0.1", "::ffff:10.0.0.1"}));

TEST(IpAddress, DottedIpv4KeepsTheInetAddrRulesAndItsText) {
  for (const char* text : {"127.0.0.1", "10.1", "0x7f.1", "192.168.1.10"}) {
    const auto parsed = ParseTargetAddress(QString::fromLatin1(text));
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_FALSE(parsed->ipv6) << text;
    EXPECT_EQ(parsed->ipv4, inet_addr(text)) << text;
    EXPECT_EQ(CanonicalAddressText(QString::fromLatin1(text)), QString::fromLatin1(text));
  }
}

TEST(IpAddress, TextsThatAreNeitherFamilyParseToNothingAndStayAsTyped) {
  for (const char* text :
       {"", "255.255.255.255", "localhost", "1:2", "fd00::1::2", "fd00:1::2 ", " ::1", "::1%",
        "::1%no-such-interface-here", "::1%0", "gggg::1", "1:2:3:4:5:6:7:8:9"}) {
    EXPECT_FALSE(ParseTargetAddress(QString::fromLatin1(text)).has_value()) << text;
    EXPECT_EQ(CanonicalAddressText(QString::fromLatin1(text)), QString::fromLatin1(text)) << text;
  }
  // A NUL or a character outside ASCII never reaches the parser as "::1".
  EXPECT_FALSE(ParseTargetAddress(QString::fromUtf16(u"::1\u0000x", 5)).has_value());
  EXPECT_FALSE(ParseTargetAddress(QString::fromUtf8("::\u0661")).has_value());
}

TEST(IpAddress, ZoneByNameOrIndexIsKeptAsTyped) {
  const unsigned loopback = if_nametoindex("lo");
  ASSERT_NE(loopback, 0u);
  const auto named = ParseIpv6Literal(QStringLiteral("FE80::0001%lo"));
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(named->scopeId, loopback);
  EXPECT_EQ(named->bytes, Bytes6("fe80::1"));
  EXPECT_EQ(CanonicalAddressText(QStringLiteral("FE80::0001%lo")), QStringLiteral("fe80::1%lo"));
  const QString byIndex = QStringLiteral("fe80::1%%1").arg(loopback);
  const auto numbered = ParseIpv6Literal(byIndex);
  ASSERT_TRUE(numbered.has_value());
  EXPECT_EQ(numbered->scopeId, loopback);
  EXPECT_EQ(CanonicalAddressText(byIndex), byIndex);
  // A lookup's answer carries the index; it is written as the interface's name.
  EXPECT_EQ(FormatIpv6(Bytes6("fe80::1"), loopback), QStringLiteral("fe80::1%lo"));
}

TEST(IcmpEchoEngine, Ipv6LiteralWithAnUnknownZoneIsABadAddress) {
  IcmpEchoEngine engine;
  EchoReply reply;
  reply.Status = 4242;
  EXPECT_EQ(engine.SendEcho(QStringLiteral("fe80::1%no-such-interface-here"), QByteArray("x"),
                            reply, 1000),
            -1);
  EXPECT_EQ(reply.Status, 4242);
}

}  // namespace
}  // namespace halvex
