// IPv6 hosts by name and by address, from the lookup to a whole run of the
// window with the real engine. Names come from a hosts file that only the
// test's thread reads, and every lookup runs inside a network namespace of
// the test's own, so no query can leave the machine.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "NetBed6.h"
#include "NetNamespace.h"
#include "window/HalvexMain.h"
#include "echo/HostLookup.h"
#include "echo/IcmpEchoEngine.h"
#include "support/Recorders.h"

namespace halvex {
namespace {

using test::ClientHost6Bed;
using test::NetNamespace;

// The IPv6 line comes first: a name with both families still goes to IPv4.
const QByteArray kHosts =
    "127.0.0.1 localhost\n"
    "::1 localhost ip6-localhost\n"
    "fd00:1::2 v6only.halvex.test\n"
    "fd00:1::2 both.halvex.test\n"
    "10.79.0.2 both.halvex.test\n"
    "::1 loop6.halvex.test\n"
    "fd00:1::7 v6pair.halvex.test\n"
    "fd00:1::8 v6pair.halvex.test\n";

class NetHost6 : public ::testing::Test {
 protected:
  void SetUp() override {
    QString why = test::NetTestBedUnavailable();
    if (why.isEmpty()) why = test::ResolverNotConfinedToFiles();
    if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
  }
};

TEST_F(NetHost6, LookupGivesTheFirstIpv4AddressElseTheFirstIpv6One) {
  NetNamespace isolated(QStringLiteral("lookup6"));
  struct LookupCase {
    QString host;
    QString expected;
  };
  const std::vector<LookupCase> cases = {
      {QStringLiteral("v6only.halvex.test"), QStringLiteral("fd00:1::2")},
      {QStringLiteral("both.halvex.test"), QStringLiteral("10.79.0.2")},
      {QStringLiteral("localhost"), QStringLiteral("127.0.0.1")},
      // The C library answers an IPv4 lookup of a name listed with ::1 alone
      // with 127.0.0.1: such a name has an IPv4 address, as it always had.
      {QStringLiteral("loop6.halvex.test"), QStringLiteral("127.0.0.1")},
      {QStringLiteral("ip6-localhost"), QStringLiteral("127.0.0.1")},
      {QStringLiteral("v6pair.halvex.test"), QStringLiteral("fd00:1::7")},
      {QStringLiteral("FD00:0:0::5"), QStringLiteral("fd00::5")},
      {QStringLiteral("fe80::1%lo"), QStringLiteral("fe80::1%lo")},
      {QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.1")},
      {QStringLiteral("nothing.halvex.invalid"), QString()},
      {QStringLiteral(" v6only.halvex.test"), QString()},
      {QString(), QString()},
  };
  const QStringList answers = isolated.RunInside([&] {
    const test::HostsFileScope hosts(kHosts);
    IcmpEchoEngine engine;
    QStringList all;
    for (const LookupCase& lookup : cases) {
      all << LookUpHostAddress(lookup.host);
      // The engine's lookup is the same one after its yield.
      if (engine.ResolveHostAddress(lookup.host) != all.last()) all.last() += QStringLiteral("?");
    }
    return all;
  });
  ASSERT_EQ(answers.size(), static_cast<qsizetype>(cases.size()));
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(answers[static_cast<qsizetype>(i)], cases[i].expected)
        << "host \"" << cases[i].host.toStdString() << "\"";
}

// Records where each echo went and who answered.
class RecordingEngine : public IcmpEchoEngine {
 public:
  std::int32_t SendEcho(const QString& address, const QByteArray& payload, EchoReply& reply,
                        std::int32_t timeoutMs) override {
    const std::int32_t status = IcmpEchoEngine::SendEcho(address, payload, reply, timeoutMs);
    addresses << address;
    if (status == 0) {
      lastAddress = reply.Address;
      lastAddress6 = reply.Address6;
    }
    return status;
  }
  QStringList addresses;
  std::uint32_t lastAddress = 0;
  std::array<std::uint8_t, 16> lastAddress6{};
};

struct WindowCase {
  const char* name;
  const char* typed;
  bool ipOnly;
  const char* hostIp;
  bool overIpv6;
};

void PrintTo(const WindowCase& row, std::ostream* out) { *out << row.name; }

class NetHost6Window : public NetHost6, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(NetHost6Window, RunGoesToTheAddressThatItShowsAndLogs) {
  const WindowCase& row = GetParam();
  ClientHost6Bed bed;
  // The host has an IPv4 address as well, for the name with both families.
  bed.client.Ip({"addr", "add", "10.79.0.1/24", "dev", bed.link.leftInterface});
  bed.host.Ip({"addr", "add", "10.79.0.2/24", "dev", bed.link.rightInterface});
  bed.client.AllowPingSockets(true);
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString previousFolder = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(folder.path()));
  test::MessageBoxRecorder boxes;
  test::ProcessRecorder processes;

  QString logPath, hostIp, good, bad;
  RecordingEngine engine;
  {
    // The window, its lookup and its socket live in the client namespace.
    const test::NamespaceScope inClient(bed.client);
    const test::HostsFileScope hosts(kHosts);
    HalvexMain window(engine, Regional{});
    window.findChild<QCheckBox*>("IPOnly")->setChecked(row.ipOnly);
    window.findChild<QLineEdit*>("TimeOut")->setText("500");
    window.findChild<QLineEdit*>("DelayCount")->setText("5");
    QComboBox* list = window.findChild<QComboBox*>("IPList");
    list->setFocus();
    list->lineEdit()->selectAll();
    QTest::keyClick(list->lineEdit(), Qt::Key_Delete);
    QTest::keyClicks(list->lineEdit(), QString::fromLatin1(row.typed));
    QTimer::singleShot(800, &window, [&] { window.findChild<QPushButton*>("StopPing")->click(); });
    window.findChild<QPushButton*>("StartPing")->click();
    logPath = window.State().LogFilePath;
    hostIp = window.findChild<QLineEdit*>("HostIp")->text();
    good = window.findChild<QLineEdit*>("GoodPing")->text();
    bad = window.findChild<QLineEdit*>("BadPing")->text();
  }
  QFile file(logPath);
  const bool opened = file.open(QIODevice::ReadOnly);
  const QString log = QString::fromLatin1(file.readAll());
  QDir::setCurrent(previousFolder);
  ASSERT_TRUE(opened) << logPath.toStdString();

  EXPECT_EQ(hostIp, QString::fromLatin1(row.hostIp));
  EXPECT_TRUE(log.contains(QStringLiteral("Ping to : '") + QString::fromLatin1(row.typed) +
                           QStringLiteral("'    IP Address :") + QString::fromLatin1(row.hostIp) +
                           QStringLiteral("      PacketSize = ")))
      << log.toStdString();
  ASSERT_FALSE(engine.addresses.isEmpty());
  for (const QString& address : engine.addresses) EXPECT_EQ(address, hostIp);
  EXPECT_GT(good.toInt(), 1);
  EXPECT_EQ(bad, QStringLiteral("0"));
  // Who answered tells the family that the echoes went over.
  if (row.overIpv6) {
    in6_addr expected{};
    ASSERT_EQ(inet_pton(AF_INET6, row.hostIp, &expected), 1);
    EXPECT_EQ(std::memcmp(engine.lastAddress6.data(), &expected, 16), 0);
    EXPECT_EQ(engine.lastAddress, 0u);
  } else {
    EXPECT_EQ(engine.lastAddress, inet_addr(row.hostIp));
  }
  EXPECT_TRUE(boxes.shown.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, NetHost6Window,
    ::testing::Values(
        WindowCase{"LiteralWithIpOnly", "FD00:1::0002", true, "fd00:1::2", true},
        WindowCase{"LiteralWithNames", "fd00:1::2", false, "fd00:1::2", true},
        WindowCase{"NameWithIpv6Only", "v6only.halvex.test", false, "fd00:1::2", true},
        WindowCase{"NameWithBothFamilies", "both.halvex.test", false, "10.79.0.2", false},
        WindowCase{"Ipv4WithIpOnly", "10.79.0.2", true, "10.79.0.2", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halvex
