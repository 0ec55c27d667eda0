// Name lookups through the C library, made inside an empty network
// namespace so that no query can leave the machine.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>

#include "echo/IcmpEchoEngine.h"
#include "net/NetNamespace.h"

namespace halvex {
namespace {

using test::NetNamespace;

// Empty when every host lookup source of this machine resolves inside the
// caller's network namespace; else why a lookup could reach the network
// through a daemon that lives outside it.
QString ResolverNotConfined() {
  for (const char* daemonSocket : {"/run/nscd/socket", "/var/run/nscd/socket"})
    if (QFile::exists(QString::fromLatin1(daemonSocket)))
      return QStringLiteral("nscd answers host lookups from outside the namespace");
  QFile nsswitch(QStringLiteral("/etc/nsswitch.conf"));
  if (!nsswitch.open(QIODevice::ReadOnly)) return QString();  // the C library's default: files, dns
  const QStringList confined = {QStringLiteral("files"), QStringLiteral("dns"),
                                QStringLiteral("myhostname")};
  while (!nsswitch.atEnd()) {
    const QString line =
        QString::fromLocal8Bit(nsswitch.readLine()).section(QLatin1Char('#'), 0, 0);
    if (!line.trimmed().startsWith(QStringLiteral("hosts:"))) continue;
    const QStringList sources =
        line.section(QLatin1Char(':'), 1)
            .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (const QString& source : sources)
      if (!source.startsWith(QLatin1Char('[')) && !confined.contains(source))
        return QStringLiteral("host lookups use \"") + source +
               QStringLiteral("\", which may query the network from outside the namespace");
  }
  return QString();
}

class NetResolve : public ::testing::Test {
 protected:
  void SetUp() override {
    QString why = test::NetTestBedUnavailable();
    if (why.isEmpty()) why = ResolverNotConfined();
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
