/*
 * Checks the parts of the echo engine that need no answering host: unusable address texts give -1
 * and leave the caller's reply as it was, and cleanup can be repeated.
 */
#include <gtest/gtest.h>

#include "echo/IcmpEchoEngine.h"

namespace halvex {
namespace {

// Nonzero values in these fields make even a reset to zero show up in ExpectUntouched().
EchoReply PrefilledReply() {
  EchoReply reply;
  reply.Address = 0x01020304;
  reply.Status = 4242;
  reply.RoundTripTime = 77;
  reply.DataSize = 3;
  reply.Data.fill(0x5A);
  return reply;
}

void ExpectUntouched(const EchoReply& reply) {
  const EchoReply before = PrefilledReply();
  EXPECT_EQ(reply.Address, before.Address);
  EXPECT_EQ(reply.Status, before.Status);
  EXPECT_EQ(reply.RoundTripTime, before.RoundTripTime);
  EXPECT_EQ(reply.DataSize, before.DataSize);
  EXPECT_EQ(reply.Data, before.Data);
}

class BadAddressText : public ::testing::TestWithParam<const char*> {};

TEST_P(BadAddressText, GivesMinusOneWithoutTouchingTheReply) {
  IcmpEchoEngine engine;
  EchoReply reply = PrefilledReply();
  EXPECT_EQ(engine.SendEcho(QString::fromLatin1(GetParam()), QByteArray("x"), reply, 1000), -1);
  ExpectUntouched(reply);
}

// The broadcast address is well formed, yet it must be refused like the malformed texts.
INSTANTIATE_TEST_SUITE_P(Texts, BadAddressText,
                         ::testing::Values("", "255.255.255.255", "abc", "localhost", "256.1.1.1",
                                           "1.2.3.4.5", " "));

TEST(IcmpEchoEngine, NonLatinTextIsABadAddress) {
  IcmpEchoEngine engine;
  EchoReply reply = PrefilledReply();
  // U+0661 is the Arabic-Indic digit one, which a parser accepting any Unicode digit would read as
  // 127.0.0.1.
  EXPECT_EQ(engine.SendEcho(QString::fromUtf8("127.0.0.\u0661"), QByteArray("x"), reply, 1000), -1);
  ExpectUntouched(reply);
}

TEST(IcmpEchoEngine, CleanupIsAlwaysClean) {
  IcmpEchoEngine engine;
  EXPECT_TRUE(engine.SocketsCleanup());
  EXPECT_TRUE(engine.SocketsCleanup());
}

}  // namespace
}  // namespace halvex
