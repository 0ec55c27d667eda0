// The verdict on where an outage's path broke, case by case.
#include <gtest/gtest.h>

#include "path/PathVerdictRule.h"

namespace halvex {
namespace {

using std::chrono::milliseconds;

struct Hop {
  const char* address;  // "" for none
  // Whether the hop answered before the outage. Without that, its silence proves nothing: a
  // gateway with 0 of 5 answered is OwnNetwork when this is true and Unknown when it is false.
  bool before;
  // Probes whose outcome was settled, not probes sent; an outage of 400 ms can end with none, and
  // then the hop gives no evidence either way.
  int decided;
  int answered;
};

struct VerdictCase {
  const char* name;
  Hop gateway;
  Hop provider;
  int outageMs;
  int linkDownMs;
  PathVerdict verdict;
};

// The braces fill HopEvidence by position, so the order here has to follow its fields. An empty
// address becomes an empty QString, which the test expects back unchanged.
HopEvidence Evidence(const Hop& hop) {
  return {QString::fromLatin1(hop.address), hop.before, hop.decided, hop.answered};
}

constexpr Hop kNone{"", false, 0, 0};
constexpr const char* kGw = "192.168.1.1";
constexpr const char* kIsp = "100.64.0.1";

// The rows sit in pairs on both sides of a limit. A link down for 6000 of 10000 ms is LocalLink,
// but 5000 is not more than half and the probes decide. A gateway that lost 3 of 5 probes is
// OwnNetwork, one that lost 2 is not. Provider needs a gateway with no loss, and BeyondProvider a
// provider with no loss; 4 of 5 is too few for either. When the hops contradict each other, the
// verdict is Unknown.
const VerdictCase kCases[] = {
    {"LinkDownMostOfTheOutage",
     {kGw, true, 10, 0},
     {kIsp, true, 10, 0},
     10000,
     6000,
     PathVerdict::LocalLink},
    {"LinkDownEvenWithNoHopKnown", kNone, kNone, 10000, 9000, PathVerdict::LocalLink},
    {"LinkDownHalfIsNotMost", {kGw, true, 10, 0}, kNone, 10000, 5000, PathVerdict::OwnNetwork},
    {"GatewayStoppedProviderUnknown", {kGw, true, 5, 0}, kNone, 5000, 0, PathVerdict::OwnNetwork},
    {"GatewayAndProviderStopped",
     {kGw, true, 5, 0},
     {kIsp, true, 5, 0},
     5000,
     0,
     PathVerdict::OwnNetwork},
    {"GatewayLostMostProbes", {kGw, true, 5, 2}, kNone, 5000, 0, PathVerdict::OwnNetwork},
    {"GatewayLostOnlySomeIsNoVerdict", {kGw, true, 5, 3}, kNone, 5000, 0, PathVerdict::Unknown},
    {"GatewayStoppedProviderAnsweredDisagree",
     {kGw, true, 5, 0},
     {kIsp, true, 5, 5},
     5000,
     0,
     PathVerdict::Unknown},
    {"GatewayAnsweredProviderStopped",
     {kGw, true, 5, 5},
     {kIsp, true, 5, 0},
     5000,
     0,
     PathVerdict::Provider},
    {"GatewayDroppedOneProviderStopped",
     {kGw, true, 5, 4},
     {kIsp, true, 5, 0},
     5000,
     0,
     PathVerdict::Unknown},
    {"BothAnsweredThroughout",
     {kGw, true, 5, 5},
     {kIsp, true, 5, 5},
     5000,
     0,
     PathVerdict::BeyondProvider},
    {"ProviderAnsweredGatewayDroppedOne",
     {kGw, true, 5, 4},
     {kIsp, true, 5, 5},
     5000,
     0,
     PathVerdict::BeyondProvider},
    {"ProviderDroppedOneIsNoVerdict",
     {kGw, true, 5, 5},
     {kIsp, true, 5, 4},
     5000,
     0,
     PathVerdict::Unknown},
    {"SilentGatewayProviderAnswered",
     {kGw, false, 0, 0},
     {kIsp, true, 5, 5},
     5000,
     0,
     PathVerdict::BeyondProvider},
    {"SilentGatewayIsNeverOwnNetwork", {kGw, false, 5, 0}, kNone, 5000, 0, PathVerdict::Unknown},
    {"SilentGatewayProviderStopped",
     {kGw, false, 0, 0},
     {kIsp, true, 5, 0},
     5000,
     0,
     PathVerdict::Unknown},
    {"ProviderSilentBeforeTellsNothing",
     {kGw, true, 5, 5},
     {kIsp, false, 5, 0},
     5000,
     0,
     PathVerdict::Unknown},
    {"GatewayAnsweredNoProviderKnown", {kGw, true, 5, 5}, kNone, 5000, 0, PathVerdict::Unknown},
    {"HostOnTheLinkItself", kNone, kNone, 5000, 0, PathVerdict::Unknown},
    {"TooShortForAnyProbeToBeDecided",
     {kGw, true, 0, 0},
     {kIsp, true, 0, 0},
     400,
     0,
     PathVerdict::Unknown},
    {"NoOutageTimeAtAll", {kGw, true, 0, 0}, kNone, 0, 0, PathVerdict::Unknown},
};

class PathVerdictTable : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(PathVerdictTable, GivesTheVerdictAndTheFiguresItRestsOn) {
  const VerdictCase& c = GetParam();
  PathEvidence evidence;
  evidence.gateway = Evidence(c.gateway);
  evidence.provider = Evidence(c.provider);
  evidence.outage = milliseconds(c.outageMs);
  evidence.linkDown = milliseconds(c.linkDownMs);
  const OutageWhere where = JudgePath(evidence);
  EXPECT_TRUE(where.probed);
  EXPECT_EQ(PathVerdictToken(where.verdict), PathVerdictToken(c.verdict));
  // The flag marks the deciding cause, not any downtime: with 5000 of 10000 ms down it must still
  // be false.
  EXPECT_EQ(where.linkDown, c.verdict == PathVerdict::LocalLink);
  EXPECT_EQ(where.gateway.address, QString::fromLatin1(c.gateway.address));
  // The figures come back whatever the verdict, even from a silent gateway whose 5 lost probes
  // were not held against it.
  EXPECT_EQ(where.gateway.probes, c.gateway.decided);
  EXPECT_EQ(where.gateway.answered, c.gateway.answered);
  EXPECT_EQ(where.provider.address, QString::fromLatin1(c.provider.address));
  EXPECT_EQ(where.provider.probes, c.provider.decided);
  EXPECT_EQ(where.provider.answered, c.provider.answered);
}

// GoogleTest builds each test's name from the row's name, so a new row needs a unique one of
// letters, digits or underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, PathVerdictTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halvex
