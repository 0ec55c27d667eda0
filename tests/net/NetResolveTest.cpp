// Name lookups through the C library, made inside an empty network
// namespace so that no query can leave the machine.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include "echo/IcmpEchoEngine.h"
#include "net/NetNamespace.h"

namespace halvex {
namespace {

using test::NetNamespace;

class NetResolve : public ::testing::Test {
 protected:
  void SetUp() override {
    QString why = test::NetTestBedUnavailable();
    if (why.isEmpty()) why = test::ResolverNotConfinedToFiles();
    if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
  }
  IcmpEchoEngine engine;
};

TEST_F(NetResolve, AnswersWithTheFirstIpv4AddressOrNothing) {
  NetNamespace isolated(QStringLiteral("resolve"));
  struct LookupCase {
    QString host;
    QString expected;
  };
  const std::vector<LookupCase> cases = {
      {QStringLiteral("localhost"), QStringLiteral("127.0.0.1")},
      {QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1")},
      {QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.1")},
      {QStringLiteral("192.168.1.10"), QStringLiteral("192.168.1.10")},
      {QStringLiteral("no-such-host.halvex.invalid"), QString()},
      // The text goes to the resolver as it is: blanks are not trimmed away.
      {QStringLiteral(" localhost"), QString()},
      {QStringLiteral("localhost "), QString()},
      {QString(), QString()},
  };
  const QStringList answers = isolated.RunInside([&] {
    QStringList all;
    for (const LookupCase& lookup : cases) all << engine.ResolveHostAddress(lookup.host);
    return all;
  });
  ASSERT_EQ(answers.size(), static_cast<qsizetype>(cases.size()));
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(answers[static_cast<qsizetype>(i)], cases[i].expected)
        << "host \"" << cases[i].host.toStdString() << "\"";
}

TEST_F(NetResolve, RunsPendingEventsBeforeTheLookup) {
  NetNamespace isolated(QStringLiteral("resolve"));
  // The main thread visits the namespace, as a window's lookup would run.
  const test::NamespaceScope inside(isolated);
  bool eventRan = false;
  QTimer::singleShot(0, qApp, [&] { eventRan = true; });
  const QString answer = engine.ResolveHostAddress(QStringLiteral("127.0.0.1"));
  EXPECT_TRUE(eventRan);
  EXPECT_EQ(answer, QStringLiteral("127.0.0.1"));
}

}  // namespace
}  // namespace halvex
