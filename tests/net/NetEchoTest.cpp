// The echo engine against real kernels: loopback and hosts in network
// namespaces made for each test, on both socket paths (datagram ping
// sockets allowed, or raw sockets only).

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "echo/IcmpChecksum.h"
#include "echo/IcmpEchoEngine.h"
#include "echo/IcmpSocket.h"
#include "echo/RawSocketHelper.h"
#include "net/EchoResponder.h"
#include "net/NetNamespace.h"

namespace halvex {
namespace {

using test::ClientHostBed;
using test::EchoResponder;
using test::NetNamespace;
using test::ResponderAction;
using SteadyClock = std::chrono::steady_clock;

enum class SocketPath { Datagram, RawOnly };

void PrintTo(SocketPath path, std::ostream* out) {
  *out << (path == SocketPath::Datagram ? "datagram sockets allowed" : "raw sockets only");
}

std::uint32_t Ipv4(const char* text) { return inet_addr(text); }

// Bytes that run through every value, zeros included.
QByteArray Pattern(int size, int seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * seed + i / 256) & 0xFF);
  return bytes;
}

QByteArray EchoedData(const EchoReply& reply) {
  return QByteArray(reinterpret_cast<const char*>(reply.Data.data()), reply.DataSize);
}

struct EchoResult {
  std::int32_t status = 0;
  EchoReply reply;
  std::int64_t elapsedMs = 0;
};

EchoResult SendOne(IcmpEchoEngine& engine, const char* address, const QByteArray& payload,
                   int timeoutMs) {
  EchoResult result;
  // Filled with junk so that a field left unwritten shows.
  result.reply.Status = 4242;
  result.reply.Address = 0xDEADBEEF;
  result.reply.DataSize = 1;
  result.reply.Data.fill(0xA5);
  const auto start = SteadyClock::now();
  result.status = engine.SendEcho(QString::fromLatin1(address), payload, result.reply, timeoutMs);
  result.elapsedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
  return result;
}

// Clears CAP_NET_RAW from this thread's effective set: root acting like a
// user who may not open raw sockets. Capabilities are per thread.
void DropNetRawOnThisThread() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) throw std::runtime_error("capget failed");
  data[CAP_NET_RAW / 32].effective &= ~(1u << (CAP_NET_RAW % 32));
  if (syscall(SYS_capset, &header, data) != 0) throw std::runtime_error("capset failed");
}

// Counts the echo replies that a raw socket sees during `ms` milliseconds.
int CountEchoRepliesSeen(int ms) {
  const int descriptor = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (descriptor < 0) throw std::runtime_error("raw socket failed");
  int seen = 0;
  char buffer[2048];
  const auto end = SteadyClock::now() + std::chrono::milliseconds(ms);
  while (SteadyClock::now() < end) {
    pollfd watched{descriptor, POLLIN, 0};
    if (poll(&watched, 1, 10) <= 0) continue;
    const ssize_t size = recv(descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
    if (size >= 28 && buffer[(buffer[0] & 0x0F) * 4] == 0) ++seen;
  }
  close(descriptor);
  return seen;
}

class NetEcho : public ::testing::TestWithParam<SocketPath> {
 protected:
  void SetUp() override {
    const QString why = test::NetTestBedUnavailable();
    if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
  }

  bool DatagramAllowed() const { return GetParam() == SocketPath::Datagram; }

  // The namespace where the engine runs decides which socket it gets.
  void ChooseSocketPath(const NetNamespace& where) const {
    where.AllowPingSockets(DatagramAllowed());
  }

  IcmpEchoEngine engine;
};

TEST_P(NetEcho, OpensTheSocketKindThatTheNamespaceAllows) {
  NetNamespace local(QStringLiteral("kind"));
  ChooseSocketPath(local);
  EXPECT_EQ(local.RunInside([] { return IcmpSocket::Open().Kind(); }),
            DatagramAllowed() ? IcmpSocketKind::Datagram : IcmpSocketKind::Raw);
  EXPECT_TRUE(local.RunInside([&] { return engine.SocketsInitialize(); }));
}

TEST_P(NetEcho, WithoutRawSocketsOnlyPingSocketsCanEcho) {
  NetNamespace local(QStringLiteral("nocap"));
  ChooseSocketPath(local);
  struct Seen {
    bool initialized;
    std::int32_t status;
    std::int32_t recorded;
  };
  // No helper either: it would run as root, with every capability
  // (NetIcmpHelperTest runs the helper's path as a normal user).
  SetIcmpHelperProgram(std::string());
  const auto restore = qScopeGuard([] { SetIcmpHelperProgram(std::nullopt); });
  const Seen seen = local.RunInside([&] {
    DropNetRawOnThisThread();
    EchoReply reply;
    reply.Status = 4242;
    Seen result{engine.SocketsInitialize(), 0, 0};
    result.status = engine.SendEcho(QStringLiteral("127.0.0.1"), QByteArray("x"), reply, 1000);
    result.recorded = reply.Status;
    return result;
  });
  if (DatagramAllowed()) {
    EXPECT_TRUE(seen.initialized);
    EXPECT_EQ(seen.status, 0);
  } else {
    EXPECT_FALSE(seen.initialized);
    EXPECT_EQ(seen.status, 11050);
    EXPECT_EQ(seen.recorded, 11050);
  }
}

TEST_P(NetEcho, LoopbackEchoesComeBackIntact) {
  NetNamespace local(QStringLiteral("loop"));
  ChooseSocketPath(local);
  const std::vector<std::pair<const char*, QByteArray>> payloads = {
      {"one letter", QByteArray(1, 'H')},           {"one zero byte", QByteArray(1, '\0')},
      {"8000 zero bytes", QByteArray(8000, '\0')},  {"8000 bytes of every value", Pattern(8000, 7)},
      {"7999 bytes (odd size)", Pattern(7999, 13)},
  };
  const auto results = local.RunInside([&] {
    std::vector<EchoResult> all;
    for (const auto& payload : payloads)
      all.push_back(SendOne(engine, "127.0.0.1", payload.second, 2000));
    return all;
  });
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    SCOPED_TRACE(payloads[i].first);
    const EchoResult& result = results[i];
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.reply.Status, 0);
    EXPECT_EQ(result.reply.Address, Ipv4("127.0.0.1"));
    EXPECT_EQ(EchoedData(result.reply), payloads[i].second);
    EXPECT_LE(static_cast<std::int64_t>(result.reply.RoundTripTime), result.elapsedMs);
    EXPECT_LT(result.reply.RoundTripTime, 2000u);
  }
}

// A client whose default route leads to a router namespace.
struct ClientRouterBed {
  static constexpr const char* kRouterAddress = "10.71.0.2";
  NetNamespace client{QStringLiteral("client")};
  NetNamespace router{QStringLiteral("router")};
  test::VethLink link = test::JoinByVeth(client, QStringLiteral("10.71.0.1/24"), router,
                                         QStringLiteral("10.71.0.2/24"));
  ClientRouterBed() {
    client.Ip({QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"),
               QStringLiteral("via"), QString::fromLatin1(kRouterAddress)});
    router.MakeRouter();
  }
};

TEST_P(NetEcho, BlackholeRouteTimesOutOnTime) {
  ClientRouterBed bed;
  ChooseSocketPath(bed.client);
  // The router drops what goes to this net without a word.
  bed.router.Ip({QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("blackhole"),
                 QStringLiteral("10.71.8.0/24")});
  for (const int timeoutMs : {100, 500}) {
    SCOPED_TRACE(timeoutMs);
    const EchoResult result = bed.client.RunInside(
        [&] { return SendOne(engine, "10.71.8.8", Pattern(32, 3), timeoutMs); });
    EXPECT_EQ(result.status, 11010);
    EXPECT_EQ(result.reply.Status, 11010);
    EXPECT_GE(result.elapsedMs, timeoutMs);
    EXPECT_LE(result.elapsedMs, timeoutMs + 300);
  }
}

TEST_P(NetEcho, NoRouteIsNetUnreachableAtOnce) {
  NetNamespace empty(QStringLiteral("noroute"));
  ChooseSocketPath(empty);
  const EchoResult result =
      empty.RunInside([&] { return SendOne(engine, "10.72.0.1", QByteArray("x"), 2000); });
  EXPECT_EQ(result.status, 11002);
  EXPECT_EQ(result.reply.Status, 11002);
  EXPECT_LT(result.elapsedMs, 1000);
}

TEST_P(NetEcho, RouterErrorsComeBackOnTheFirstEcho) {
  ClientRouterBed bed;
  ChooseSocketPath(bed.client);
  struct RouteCase {
    const char* type;
    const char* net;
    const char* target;
    std::int32_t status;
  };
  // "unreachable" answers host unreachable (code 1), "prohibit" administratively
  // filtered (code 13): both are the host-unreachable status.
  const std::vector<RouteCase> routes = {
      {"unreachable", "10.71.9.0/24", "10.71.9.9", 11003},
      {"prohibit", "10.71.10.0/24", "10.71.10.10", 11003},
  };
  for (const RouteCase& route : routes)
    bed.router.Ip({QStringLiteral("route"), QStringLiteral("add"), QString::fromLatin1(route.type),
                   QString::fromLatin1(route.net)});
  for (const RouteCase& route : routes) {
    SCOPED_TRACE(route.type);
    const EchoResult result =
        bed.client.RunInside([&] { return SendOne(engine, route.target, Pattern(64, 5), 2000); });
    EXPECT_EQ(result.status, route.status);
    EXPECT_EQ(result.reply.Status, route.status);
    EXPECT_EQ(result.reply.Address, Ipv4(ClientRouterBed::kRouterAddress));
    EXPECT_EQ(result.reply.DataSize, 0);
    EXPECT_LT(result.elapsedMs, 1000);
  }
}

TEST_P(NetEcho, RoutingLoopExpiresTheTimeToLive) {
  ClientRouterBed bed;
  ChooseSocketPath(bed.client);
  NetNamespace second(QStringLiteral("router2"));
  second.MakeRouter();
  test::JoinByVeth(bed.router, QStringLiteral("10.71.1.1/24"), second,
                   QStringLiteral("10.71.1.2/24"));
  // Each router sends 10.71.7.0/24 to the other until the time to live runs out.
  bed.router.Ip({QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("10.71.7.0/24"),
                 QStringLiteral("via"), QStringLiteral("10.71.1.2")});
  second.Ip({QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("10.71.7.0/24"),
             QStringLiteral("via"), QStringLiteral("10.71.1.1")});
  second.Ip({QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("10.71.0.0/24"),
             QStringLiteral("via"), QStringLiteral("10.71.1.1")});
  const EchoResult result =
      bed.client.RunInside([&] { return SendOne(engine, "10.71.7.7", Pattern(64, 9), 2000); });
  EXPECT_EQ(result.status, 11013);
  EXPECT_TRUE(result.reply.Address == Ipv4("10.71.0.2") ||
              result.reply.Address == Ipv4("10.71.1.2"));
}

TEST_P(NetEcho, SmallLinkMtuNeedsFragmentationOnTheFirstEcho) {
  ClientRouterBed bed;
  ChooseSocketPath(bed.client);
  NetNamespace far(QStringLiteral("far"));
  const test::VethLink narrow = test::JoinByVeth(bed.router, QStringLiteral("10.71.2.1/24"), far,
                                                 QStringLiteral("10.71.2.2/24"));
  bed.router.Ip({QStringLiteral("link"), QStringLiteral("set"), narrow.leftInterface,
                 QStringLiteral("mtu"), QStringLiteral("1280")});
  far.Ip({QStringLiteral("link"), QStringLiteral("set"), narrow.rightInterface,
          QStringLiteral("mtu"), QStringLiteral("1280")});
  far.Ip({QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"),
          QStringLiteral("via"), QStringLiteral("10.71.2.1")});
  const QByteArray payload = Pattern(1400, 11);
  const auto results = bed.client.RunInside([&] {
    // The first echo leaves with "don't fragment" and meets the narrow link;
    // the router's answer teaches the client the path MTU, so the next fits.
    return std::vector<EchoResult>{SendOne(engine, "10.71.2.2", payload, 2000),
                                   SendOne(engine, "10.71.2.2", payload, 2000)};
  });
  EXPECT_EQ(results[0].status, 11009);
  EXPECT_EQ(results[0].reply.Address, Ipv4(ClientRouterBed::kRouterAddress));
  EXPECT_EQ(results[1].status, 0);
  EXPECT_EQ(EchoedData(results[1].reply), payload);
}

constexpr const char* kSecondHostAddress = "10.77.0.3/24";

TEST_P(NetEcho, ForgedAnswersAreIgnoredUntilTheRealReply) {
  ClientHostBed bed;
  ChooseSocketPath(bed.client);
  using A = ResponderAction;
  EchoResponder responder(bed.host, bed.link.rightInterface,
                          QString::fromLatin1(kSecondHostAddress),
                          {{{A::ReplyOtherSequence},
                            {A::ReplyOtherIdentifier},
                            {A::ReplyOtherData},
                            {A::ReplyBadChecksum},
                            {A::ReplyFromOtherAddress},
                            {A::ErrorQuotingOtherSequence, 0, 3, 1},
                            {A::ErrorQuotingOtherDestination, 0, 3, 1},
                            {A::Reply, 150}}});
  const QByteArray payload = Pattern(200, 3);
  const EchoResult result = bed.client.RunInside(
      [&] { return SendOne(engine, ClientHostBed::kHostAddress, payload, 3000); });
  responder.Stop();
  EXPECT_EQ(responder.Failure(), "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(EchoedData(result.reply), payload);
  EXPECT_EQ(result.reply.Address, Ipv4(ClientHostBed::kHostAddress));
  // Only the reply sent 150 ms late is ours: anything earlier was a forgery.
  EXPECT_GE(result.reply.RoundTripTime, 150u);
  EXPECT_EQ(responder.Requests().size(), 1u);
}

TEST_P(NetEcho, IcmpErrorsFromTheHostGiveTheirStatus) {
  struct ErrorCase {
    std::uint8_t type;
    std::uint8_t code;
    std::int32_t status;
  };
  std::vector<ErrorCase> errors = {
      {3, 0, 11002}, {3, 1, 11003},  {3, 2, 11004},  {3, 3, 11005},  {3, 4, 11009},
      {3, 5, 11012}, {3, 13, 11003}, {11, 0, 11013}, {12, 0, 11015},
  };
  // The kernel drops source quench and reassembly timeouts before they reach
  // any socket's error queue; only a raw socket sees the packets themselves.
  if (!DatagramAllowed()) {
    errors.push_back({11, 1, 11014});
    errors.push_back({4, 0, 11016});
  }
  ClientHostBed bed;
  ChooseSocketPath(bed.client);
  std::vector<std::vector<ResponderAction>> script;
  for (const ErrorCase& error : errors)
    script.push_back({{ResponderAction::Error, 0, error.type, error.code}});
  EchoResponder responder(bed.host, bed.link.rightInterface,
                          QString::fromLatin1(kSecondHostAddress), script);
  const auto results = bed.client.RunInside([&] {
    std::vector<EchoResult> all;
    for (std::size_t i = 0; i < errors.size(); ++i)
      all.push_back(SendOne(engine, ClientHostBed::kHostAddress, Pattern(100, 3), 2000));
    return all;
  });
  responder.Stop();
  EXPECT_EQ(responder.Failure(), "");
  for (std::size_t i = 0; i < errors.size(); ++i) {
    SCOPED_TRACE(testing::Message()
                 << "type " << int(errors[i].type) << " code " << int(errors[i].code));
    EXPECT_EQ(results[i].status, errors[i].status);
    EXPECT_EQ(results[i].reply.Status, errors[i].status);
    EXPECT_EQ(results[i].reply.Address, Ipv4(ClientHostBed::kHostAddress));
    EXPECT_EQ(results[i].reply.DataSize, 0);
  }
}

TEST_P(NetEcho, LateReplyOfThePreviousEchoIsIgnored) {
  ClientHostBed bed;
  ChooseSocketPath(bed.client);
  // The first reply comes after its echo gave up, while the second echo
  // waits; the second reply comes much later still.
  EchoResponder responder(bed.host, bed.link.rightInterface,
                          QString::fromLatin1(kSecondHostAddress),
                          {{{ResponderAction::Reply, 200}}, {{ResponderAction::Reply, 300}}});
  const QByteArray payload = Pattern(64, 17);  // the same data both times
  const auto results = bed.client.RunInside([&] {
    return std::vector<EchoResult>{SendOne(engine, ClientHostBed::kHostAddress, payload, 100),
                                   SendOne(engine, ClientHostBed::kHostAddress, payload, 3000)};
  });
  responder.Stop();
  EXPECT_EQ(results[0].status, 11010);
  EXPECT_EQ(results[1].status, 0);
  EXPECT_EQ(EchoedData(results[1].reply), payload);
  // Its own reply left the host 300 ms after the first reply did.
  EXPECT_GE(results[1].reply.RoundTripTime, 300u);
  const auto requests = responder.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].sequence, requests[1].sequence);
  EXPECT_EQ(requests[0].dataSize, 64);
}

TEST_P(NetEcho, ForeignPingFloodNeverAnswersOurEchoes) {
  const QString ping = QStandardPaths::findExecutable(QStringLiteral("ping"));
  if (ping.isEmpty()) GTEST_SKIP() << "no ping program (iputils-ping) installed";
  NetNamespace local(QStringLiteral("flood"));
  ChooseSocketPath(local);
  test::ProgramInside flood(local, ping,
                            {QStringLiteral("-f"), QStringLiteral("-q"), QStringLiteral("-w"),
                             QStringLiteral("60"), QStringLiteral("127.0.0.1")});
  // Make sure the flood is under way before our echoes start (a plain
  // ping would show one reply at most).
  ASSERT_GT(local.RunInside([] { return CountEchoRepliesSeen(300); }), 20)
      << "the foreign ping flood did not start";
  constexpr int kEchoes = 200;
  struct Tally {
    int good = 0;
    int timedOut = 0;
    std::vector<std::string> wrong;
  };
  const Tally tally = local.RunInside([&] {
    Tally result;
    for (int i = 0; i < kEchoes; ++i) {
      QByteArray payload = "halvex echo " + QByteArray::number(i) + ' ';
      payload += Pattern(56 - static_cast<int>(payload.size()), i + 1);
      const EchoResult echo = SendOne(engine, "127.0.0.1", payload, 2000);
      if (echo.status == 0 && EchoedData(echo.reply) == payload)
        ++result.good;
      else if (echo.status == 11010)
        ++result.timedOut;
      else
        result.wrong.push_back("echo " + std::to_string(i) + ": status " +
                               std::to_string(echo.status));
    }
    return result;
  });
  EXPECT_TRUE(flood.IsRunning()) << "the flood ended before our echoes did";
  // The flood's replies never take the room of ours: each echo is answered.
  for (const std::string& line : tally.wrong) ADD_FAILURE() << line;
  EXPECT_EQ(tally.good, kEchoes) << tally.timedOut << " timed out";
}

// Sends `count` echo requests of `size` data bytes to 127.0.0.1 from a raw
// socket of its own with this identifier, and reads their replies; returns
// how many came back.
int EchoFromAnotherPinger(std::uint16_t identifier, int count, int size) {
  const int descriptor = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (descriptor < 0) throw std::runtime_error("raw socket failed");
  sockaddr_in loopback{};
  loopback.sin_family = AF_INET;
  loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  QByteArray request = QByteArray(8, '\0') + Pattern(size, 7);
  request[0] = 8;  // echo request
  request[4] = static_cast<char>(identifier >> 8);
  request[5] = static_cast<char>(identifier);
  int answered = 0;
  std::vector<char> buffer(65536);
  for (int sequence = 0; sequence < count; ++sequence) {
    request[2] = request[3] = 0;
    request[6] = static_cast<char>(sequence >> 8);
    request[7] = static_cast<char>(sequence);
    const std::uint16_t checksum =
        FoldChecksum(AddToChecksum(0, request.constData(), static_cast<std::size_t>(size + 8)));
    std::memcpy(request.data() + 2, &checksum, sizeof checksum);
    if (sendto(descriptor, request.constData(), static_cast<std::size_t>(request.size()), 0,
               reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback) < 0)
      break;
    // Its own reply, past the request that loops back to this socket too.
    for (int reads = 0; reads < 2; ++reads) {
      pollfd watched{descriptor, POLLIN, 0};
      if (poll(&watched, 1, 500) <= 0) break;
      const ssize_t got = recv(descriptor, buffer.data(), buffer.size(), 0);
      if (got >= 28 && buffer[static_cast<std::size_t>((buffer[0] & 0x0F) * 4)] == 0) {
        ++answered;
        break;
      }
    }
  }
  close(descriptor);
  return answered;
}

TEST_P(NetEcho, AnotherPingersRepliesNeverWaitInTheRunSocket) {
  // Between two echoes, or while this program is not scheduled, another
  // pinger's large replies would fill a raw socket's receive queue, and the
  // kernel would then drop this program's own reply.
  // Only a raw socket is handed other programs' replies: the kernel gives a
  // datagram (ping) socket the replies to its own identifier alone, so there
  // this could never fail.
  if (DatagramAllowed()) GTEST_SKIP() << "a ping socket never sees another pinger's replies";
  NetNamespace local(QStringLiteral("other"));
  ChooseSocketPath(local);
  const QByteArray payload = Pattern(8000, 13);
  const auto outcome = local.RunInside([&] {
    engine.SocketsInitialize();
    std::vector<int> seen{SendOne(engine, "127.0.0.1", payload, 1000).status};
    const std::uint16_t ours = engine.RunIdentifier();
    seen.push_back(EchoFromAnotherPinger(static_cast<std::uint16_t>(ours ^ 0x5A5A), 60, 8000));
    pollfd run{engine.RunSocketDescriptor(), POLLIN, 0};
    seen.push_back(poll(&run, 1, 0));
    const EchoResult next = SendOne(engine, "127.0.0.1", payload, 1000);
    seen.push_back(next.status == 0 && EchoedData(next.reply) != payload ? -2 : next.status);
    engine.SocketsCleanup();
    return seen;
  });
  ASSERT_EQ(outcome.size(), 4u);
  EXPECT_EQ(outcome[0], 0) << "the first echo";
  EXPECT_EQ(outcome[1], 60) << "the other pinger's replies";
  EXPECT_EQ(outcome[2], 0) << "something waits in the run's socket";
  EXPECT_EQ(outcome[3], 0) << "the echo after the other pinger's";
}

// The socket that the engine keeps for its run, as the kernel knows it.
ino_t SocketInode(const IcmpEchoEngine& engine) {
  struct stat status {};
  if (engine.RunSocketDescriptor() < 0 || fstat(engine.RunSocketDescriptor(), &status) != 0)
    return 0;
  return status.st_ino;
}

TEST_P(NetEcho, LateReplyHeldBackPastItsEchoDoesNotAnswerTheNext) {
  ClientHostBed bed;
  ChooseSocketPath(bed.client);
  // The first reply leaves while the second echo waits; the second request
  // gets no answer at all, so it must time out at its own deadline.
  EchoResponder responder(bed.host, bed.link.rightInterface,
                          QString::fromLatin1(kSecondHostAddress),
                          {{{ResponderAction::Reply, 200}}});
  const QByteArray payload = Pattern(64, 21);  // the same data both times
  const auto results = bed.client.RunInside([&] {
    return std::vector<EchoResult>{SendOne(engine, ClientHostBed::kHostAddress, payload, 100),
                                   SendOne(engine, ClientHostBed::kHostAddress, payload, 500)};
  });
  responder.Stop();
  EXPECT_EQ(responder.Failure(), "");
  ASSERT_EQ(responder.Requests().size(), 2u);
  EXPECT_EQ(results[0].status, 11010);
  EXPECT_EQ(results[1].status, 11010);
  EXPECT_EQ(results[1].reply.Status, 11010);
  EXPECT_GE(results[1].elapsedMs, 500);
  EXPECT_LE(results[1].elapsedMs, 800);
}

TEST_P(NetEcho, IcmpErrorQuotingAnEarlierEchoIsIgnored) {
  // The error for the first echo comes while the second waits, or before
  // the second is sent (then it waits in the socket's queue).
  for (const int gapMs : {0, 300}) {
    SCOPED_TRACE(testing::Message() << gapMs << " ms between the echoes");
    ClientHostBed bed;
    ChooseSocketPath(bed.client);
    using A = ResponderAction;
    EchoResponder responder(bed.host, bed.link.rightInterface,
                            QString::fromLatin1(kSecondHostAddress),
                            {{{A::Error, 200, 3, 1}}, {{A::Reply, 300}}});
    const QByteArray payload = Pattern(100, 5);
    const auto results = bed.client.RunInside([&] {
      // A run of its own: its socket opens in this bed's client namespace.
      engine.SocketsInitialize();
      std::vector<EchoResult> all{SendOne(engine, ClientHostBed::kHostAddress, payload, 100)};
      std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
      all.push_back(SendOne(engine, ClientHostBed::kHostAddress, payload, 3000));
      return all;
    });
    responder.Stop();
    EXPECT_EQ(responder.Failure(), "");
    EXPECT_EQ(results[0].status, 11010);
    EXPECT_EQ(results[1].status, 0);
    EXPECT_EQ(results[1].reply.Status, 0);
    EXPECT_EQ(EchoedData(results[1].reply), payload);
    EXPECT_GE(results[1].reply.RoundTripTime, 300u);
  }
}

TEST_P(NetEcho, TenThousandEchoesInARowOnOneSocketAllComeBackIntact) {
  NetNamespace local(QStringLiteral("many"));
  ChooseSocketPath(local);
  std::vector<QByteArray> payloads;
  for (const int size : {1, 2, 7, 56, 1000, 1473, 4096, 7999, 8000})
    payloads.push_back(Pattern(size, size % 251 + 1));
  constexpr int kEchoes = 10000;
  struct Tally {
    int good = 0;
    int timedOut = 0;
    std::vector<std::string> wrong;
    ino_t firstSocket = 0;
    ino_t lastSocket = 0;
    int descriptorAfterCleanup = 0;
  };
  const Tally tally = local.RunInside([&] {
    Tally result;
    if (!engine.SocketsInitialize()) {
      result.wrong.push_back("SocketsInitialize failed");
      return result;
    }
    EchoReply reply;
    for (int i = 0; i < kEchoes; ++i) {
      const QByteArray& payload = payloads[static_cast<std::size_t>(i) % payloads.size()];
      reply.DataSize = 0;
      const std::int32_t status =
          engine.SendEcho(QStringLiteral("127.0.0.1"), payload, reply, 2000);
      if (i == 0) result.firstSocket = SocketInode(engine);
      if (status == 0 && reply.Status == 0 && EchoedData(reply) == payload &&
          reply.Address == Ipv4("127.0.0.1"))
        ++result.good;
      else if (result.wrong.size() < 20)
        result.wrong.push_back("echo " + std::to_string(i) + ": status " + std::to_string(status) +
                               ", " + std::to_string(reply.DataSize) + " bytes");
    }
    result.lastSocket = SocketInode(engine);
    engine.SocketsCleanup();
    result.descriptorAfterCleanup = engine.RunSocketDescriptor();
    return result;
  });
  EXPECT_EQ(tally.good, kEchoes);
  for (const std::string& line : tally.wrong) ADD_FAILURE() << line;
  // One socket served the whole run, and the cleanup closed it.
  EXPECT_NE(tally.firstSocket, 0u);
  EXPECT_EQ(tally.lastSocket, tally.firstSocket);
  EXPECT_EQ(tally.descriptorAfterCleanup, -1);
}

TEST_P(NetEcho, SocketBrokenUnderTheEngineIsReopenedAndTheRunGoesOn) {
  enum class Breakage { Closed, ReplacedByAFile };
  for (const Breakage breakage : {Breakage::Closed, Breakage::ReplacedByAFile}) {
    SCOPED_TRACE(breakage == Breakage::Closed ? "closed" : "replaced by a file");
    NetNamespace local(QStringLiteral("broken"));
    ChooseSocketPath(local);
    struct Seen {
      std::vector<std::int32_t> statuses;
      std::vector<bool> intact;
      ino_t before = 0;
      ino_t after = 0;
    };
    const QByteArray payload = Pattern(8000, 29);
    const Seen seen = local.RunInside([&] {
      Seen result;
      engine.SocketsInitialize();
      for (int i = 0; i < 6; ++i) {
        if (i == 2) {
          result.before = SocketInode(engine);
          const int descriptor = engine.RunSocketDescriptor();
          if (breakage == Breakage::Closed) {
            close(descriptor);
          } else {
            const int file = open("/dev/null", O_RDWR | O_CLOEXEC);
            dup2(file, descriptor);
            close(file);
          }
        }
        const EchoResult echo = SendOne(engine, "127.0.0.1", payload, 1000);
        result.statuses.push_back(echo.status);
        result.intact.push_back(EchoedData(echo.reply) == payload);
      }
      result.after = SocketInode(engine);
      engine.SocketsCleanup();
      return result;
    });
    // The echo that finds the socket broken fails like one without a
    // socket; the next one opens a new socket and the run goes on.
    EXPECT_EQ(seen.statuses, (std::vector<std::int32_t>{0, 0, 11050, 0, 0, 0}));
    EXPECT_EQ(seen.intact, (std::vector<bool>{true, true, false, true, true, true}));
    EXPECT_NE(seen.after, 0u);
    EXPECT_NE(seen.after, seen.before);
  }
}

TEST_P(NetEcho, PausedRunUnderAForeignFloodKeepsRoomForItsReplies) {
  // A raw socket also receives every other pinger's replies. Over a pause
  // a flood of large replies fills its receive queue; unless the queue is
  // emptied before the next send, the echo's own reply finds no room.
  const QString ping = QStandardPaths::findExecutable(QStringLiteral("ping"));
  if (ping.isEmpty()) GTEST_SKIP() << "no ping program (iputils-ping) installed";
  NetNamespace local(QStringLiteral("fill"));
  ChooseSocketPath(local);
  test::ProgramInside flood(
      local, ping,
      {QStringLiteral("-f"), QStringLiteral("-q"), QStringLiteral("-s"), QStringLiteral("8000"),
       QStringLiteral("-w"), QStringLiteral("60"), QStringLiteral("127.0.0.1")});
  ASSERT_GT(local.RunInside([] { return CountEchoRepliesSeen(300); }), 20)
      << "the foreign ping flood did not start";
  constexpr int kEchoes = 20;
  const QByteArray payload = Pattern(8000, 31);
  const std::vector<std::int32_t> statuses = local.RunInside([&] {
    std::vector<std::int32_t> all;
    engine.SocketsInitialize();
    for (int i = 0; i < kEchoes; ++i) {
      const EchoResult echo = SendOne(engine, "127.0.0.1", payload, 500);
      all.push_back(echo.status == 0 && EchoedData(echo.reply) != payload ? -2 : echo.status);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    engine.SocketsCleanup();
    return all;
  });
  EXPECT_TRUE(flood.IsRunning()) << "the flood ended before our echoes did";
  EXPECT_EQ(statuses, std::vector<std::int32_t>(kEchoes, 0));
}

INSTANTIATE_TEST_SUITE_P(SocketPaths, NetEcho,
                         ::testing::Values(SocketPath::Datagram, SocketPath::RawOnly),
                         [](const auto& info) {
                           return info.param == SocketPath::Datagram ? "Datagram" : "RawOnly";
                         });

// Two programs that share a process id (past pid 65535 the low 16 bits
// repeat; here each is pid 1 of a PID namespace of its own) ping the same
// host with the same data over raw sockets. The first one's request goes
// unanswered; the second one's reply reaches both raw sockets, and the
// first must not take it for its own.
TEST(NetEchoTwoPrograms, SameProcessIdNeverCountsTheOthersReply) {
  const QString why = test::NetTestBedUnavailable();
  if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
  if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
    GTEST_SKIP() << "no unshare here";
  ClientHostBed bed;
  bed.client.AllowPingSockets(false);  // raw sockets: they see every reply
  // The first request gets no answer, the second a proper reply.
  EchoResponder responder(bed.host, bed.link.rightInterface,
                          QString::fromLatin1(kSecondHostAddress),
                          {{}, {{ResponderAction::Reply}}});
  const QStringList inOwnPidNamespace = {QStringLiteral("netns"),
                                         QStringLiteral("exec"),
                                         bed.client.Name(),
                                         QStringLiteral("unshare"),
                                         QStringLiteral("--pid"),
                                         QStringLiteral("--fork"),
                                         QStringLiteral(HALVEX_ECHO_DRIVER),
                                         QString::fromLatin1(ClientHostBed::kHostAddress)};
  QProcess first;
  first.setProcessChannelMode(QProcess::MergedChannels);
  first.start(QStringLiteral("ip"), inOwnPidNamespace + QStringList{QStringLiteral("4000")});
  ASSERT_TRUE(first.waitForStarted(10000));
  // The second starts once the first's request has gone out unanswered.
  bool firstSent = false;
  for (int i = 0; i < 1000 && !firstSent; ++i) {
    firstSent = !responder.Requests().empty();
    if (!firstSent) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(firstSent);
  const test::ProgramResult second = test::RunProgram(
      QStringLiteral("ip"), inOwnPidNamespace + QStringList{QStringLiteral("4000")});
  ASSERT_TRUE(first.waitForFinished(30000));
  const QString firstSaid = QString::fromLocal8Bit(first.readAll()).trimmed();
  responder.Stop();
  EXPECT_EQ(responder.Failure(), "");

  EXPECT_EQ(second.output.trimmed(), "pid 1 status 0") << "the second echo was answered";
  EXPECT_EQ(firstSaid, "pid 1 status 11010") << "the first took the other's reply";
  const std::vector<test::SeenRequest> requests = responder.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // Same pid, yet the echoes differ: an identifier or a sequence number of
  // their own (both random; alike only once in 2^32).
  EXPECT_TRUE(requests[0].identifier != requests[1].identifier ||
              requests[0].sequence != requests[1].sequence);
}

}  // namespace
}  // namespace halvex
