#include <gtest/gtest.h>

#include "run/OutageWhere.h"
#include "run/OutageWhereText.h"

namespace halvex {
namespace {

OutageWhere Where(PathVerdict verdict, HopTally gateway, HopTally provider) {
  OutageWhere where;
  where.probed = true;
  where.verdict = verdict;
  where.gateway = gateway;
  where.provider = provider;
  return where;
}

TEST(PathVerdictTokens, EveryVerdictReadsBackFromItsToken) {
  for (PathVerdict v : {PathVerdict::Unknown, PathVerdict::LocalLink, PathVerdict::OwnNetwork,
                        PathVerdict::Provider, PathVerdict::BeyondProvider}) {
    const auto back = PathVerdictFromToken(PathVerdictToken(v));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, v);
  }
  EXPECT_EQ(PathVerdictToken(PathVerdict::BeyondProvider), QStringLiteral("beyond_provider"));
  EXPECT_FALSE(PathVerdictFromToken(QStringLiteral("Provider")).has_value());
  EXPECT_FALSE(PathVerdictFromToken(QString()).has_value());
}

TEST(PathVerdictSentence, SaysTheVerdictWithItsFigures) {
  const HopTally router{QStringLiteral("192.168.1.1"), 42, 42};
  const HopTally deadRouter{QStringLiteral("192.168.1.1"), 42, 0};
  const HopTally provider{QStringLiteral("100.64.0.1"), 42, 0};
  const HopTally liveProvider{QStringLiteral("100.64.0.1"), 42, 42};
  struct Case {
    OutageWhere where;
    const char* sentence;
  } cases[] = {
      {Where(PathVerdict::Provider, router, provider),
       "The provider's network: your router answered all 42 probes, the provider's first "
       "router 0 of 42"},
      {Where(PathVerdict::OwnNetwork, deadRouter, provider),
       "Your own network: your router answered 0 of 42 probes, the provider's first router 0 of "
       "42"},
      {Where(PathVerdict::BeyondProvider, router, liveProvider),
       "Beyond the provider: the provider's first router answered all 42 probes, only the host "
       "did not"},
      {Where(PathVerdict::Unknown, {QStringLiteral("192.168.1.1"), 1, 1}, {}),
       "Not known: your router answered 1 of 1 probe, and no router past it was known to "
       "answer"},
      {Where(PathVerdict::Unknown, {QStringLiteral("192.168.1.1"), 5, 2},
             {QStringLiteral("100.64.0.1"), 5, 5}),
       "Not known: the hops did not tell (your router answered 2 of 5 probes, the provider's "
       "first router all 5)"},
      {Where(PathVerdict::Unknown, {}, {}), "Not known: no hop was probed during the outage"},
      {OutageWhere{}, "Not known: the path was not probed"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PathVerdictSentence(c.where), QString::fromUtf8(c.sentence));
}

}  // namespace
}  // namespace halvex
