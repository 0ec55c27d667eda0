// The path room's view of the kernel, inside a namespace of the test's own:
// the route to a host (interface, gateway, an IPv6 link-local gateway with
// its scope), the link's state as it goes down, and a change of gateway in
// the middle of a run followed by the path's watch.
#include <gtest/gtest.h>
#include <net/if.h>

#include <QElapsedTimer>
#include <QTest>

#include "net/NetBed6.h"
#include "net/NetNamespace.h"
#include "path/PathWatch.h"
#include "path/RouteLookup.h"

namespace halvex::test {
namespace {

// client -- router A (10.91.1.2, fe80::a) and client -- router B
// (10.91.2.2, fe80::b); the default route goes through A. Nothing lies
// behind either router: the host itself never answers.
struct TwoGatewaysBed {
  NetNamespace client{QStringLiteral("client")};
  NetNamespace a{QStringLiteral("gwa")};
  NetNamespace b{QStringLiteral("gwb")};
  VethLink toA, toB;

  TwoGatewaysBed() {
    for (const NetNamespace* ns : {&client, &a, &b})
      for (const char* scope : {"all", "default"})
        ns->Sysctl(QStringLiteral("net.ipv6.conf.%1.accept_dad").arg(QLatin1String(scope)), "0");
    client.AllowPingSockets(true);
    toA = JoinByVeth(client, QStringLiteral("10.91.1.1/24"), a, QStringLiteral("10.91.1.2/24"));
    toB = JoinByVeth(client, QStringLiteral("10.91.2.1/24"), b, QStringLiteral("10.91.2.2/24"));
    AddIpv6Address(a, toA.rightInterface, QStringLiteral("fe80::a/64"));
    AddIpv6Address(b, toB.rightInterface, QStringLiteral("fe80::b/64"));
    AddIpv6Address(client, toA.leftInterface, QStringLiteral("fd91:1::1/64"));
    client.Ip({"route", "add", "default", "via", "10.91.1.2"});
    client.Ip({"-6", "route", "add", "default", "via", "fe80::a", "dev", toA.leftInterface});
  }
};

IpAddress Address(const char* text) { return *ParseTargetAddress(QString::fromLatin1(text)); }

TEST(PathRoute, TheKernelsRouteAndLinkAsTheyChange) {
  const QString why = NetTestBedUnavailable();
  if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
  TwoGatewaysBed bed;
  NamespaceScope inClient(bed.client);
  RouteLookup routes;
  ASSERT_TRUE(routes.IsOpen());

  const PathRoute far4 = routes.RouteTo(Address("10.99.0.9"));
  EXPECT_TRUE(far4.found);
  EXPECT_EQ(far4.interfaceName, bed.toA.leftInterface);
  EXPECT_EQ(far4.interfaceIndex,
            static_cast<int>(if_nametoindex(bed.toA.leftInterface.toLatin1().constData())));
  EXPECT_EQ(far4.gatewayText, "10.91.1.2");

  const PathRoute far6 = routes.RouteTo(Address("fd99::9"));
  EXPECT_TRUE(far6.found);
  EXPECT_EQ(far6.gatewayText, "fe80::a%" + bed.toA.leftInterface);
  ASSERT_TRUE(far6.gateway);
  EXPECT_EQ(far6.gateway->scopeId, static_cast<std::uint32_t>(far6.interfaceIndex));

  // A host on the link itself has no gateway.
  const PathRoute near = routes.RouteTo(Address("10.91.2.2"));
  EXPECT_TRUE(near.found);
  EXPECT_EQ(near.interfaceName, bed.toB.leftInterface);
  EXPECT_FALSE(near.gateway);
  EXPECT_TRUE(near.gatewayText.isEmpty());

  EXPECT_TRUE(routes.Check(Address("10.99.0.9")).Good());
  // The router's end goes down: the route stays, the carrier goes.
  SetLinkUp(bed.a, bed.toA.rightInterface, false);
  LinkCheck check = routes.Check(Address("10.99.0.9"));
  EXPECT_TRUE(check.route.found);
  EXPECT_FALSE(check.link.carrier);
  EXPECT_FALSE(check.Good());
  SetLinkUp(bed.a, bed.toA.rightInterface, true);
  // This computer's own end goes down: no route at all.
  SetLinkUp(bed.client, bed.toA.leftInterface, false);
  check = routes.Check(Address("10.99.0.9"));
  EXPECT_FALSE(check.route.found);
  EXPECT_FALSE(check.Good());
  // Blackhole and unreachable routes are no way to the host.
  bed.client.Ip({"route", "add", "blackhole", "10.98.0.0/16"});
  bed.client.Ip({"route", "add", "unreachable", "10.97.0.0/16"});
  EXPECT_FALSE(routes.RouteTo(Address("10.98.0.1")).found);
  EXPECT_FALSE(routes.RouteTo(Address("10.97.0.1")).found);
}

TEST(PathRoute, ASecondGatewayMidRunIsFollowedWithinTenSeconds) {
  const QString why = NetTestBedUnavailable();
  if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
  TwoGatewaysBed bed;
  NamespaceScope inClient(bed.client);
  PathWatch watch;
  RunStart start;
  start.address = QStringLiteral("10.99.0.9");
  watch.RunStarted(start);
  ASSERT_TRUE(QTest::qWaitFor([&] { return watch.Hops().learnt; }, 5000));
  ASSERT_TRUE(watch.Hops().gateway);
  EXPECT_EQ(watch.Hops().route.gatewayText, "10.91.1.2");
  EXPECT_TRUE(watch.Hops().gatewayAnswers);
  EXPECT_FALSE(watch.Hops().provider);  // nothing lies past the gateway
  EXPECT_EQ(watch.OutageProbesSent(), 0);

  QElapsedTimer followed;
  followed.start();
  bed.client.Ip({"route", "replace", "default", "via", "10.91.2.2"});
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return watch.Hops().learnt && watch.Hops().route.gatewayText == "10.91.2.2"; }, 10000));
  EXPECT_LT(followed.elapsed(), 10000);
  EXPECT_TRUE(watch.Hops().gatewayAnswers);
  EXPECT_EQ(watch.Hops().route.interfaceName, bed.toB.leftInterface);
  std::printf("second gateway followed after %lld ms\n",
              static_cast<long long>(followed.elapsed()));
  watch.RunStopped({});
  // No outage, no probes: only the path's own check went out.
  EXPECT_EQ(watch.OutageProbesSent(), 0);
}

}  // namespace
}  // namespace halvex::test
