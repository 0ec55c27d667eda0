// The echo engine over ICMPv6 against real kernels: ::1 and hosts in
// network namespaces made for each test (addresses from fd00::/8), on both
// socket paths (datagram ping sockets allowed, or raw sockets only).

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QStandardPaths>
#include <chrono>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "echo/IcmpEchoEngine.h"
#include "echo/IcmpSocket.h"
#include "net/NetBed6.h"
#include "net/NetNamespace.h"

namespace halvex {
namespace {

using test::ClientHost6Bed;
using test::NetNamespace;
using test::RoutedHost6Bed;
using SteadyClock = std::chrono::steady_clock;

enum class SocketPath { Datagram, RawOnly };

void PrintTo(SocketPath path, std::ostream* out) {
  *out << (path == SocketPath::Datagram ? "datagram sockets allowed" : "raw sockets only");
}

Ipv6Bytes Ipv6(const char* text) {
  in6_addr binary{};
  if (inet_pton(AF_INET6, text, &binary) != 1) throw std::invalid_argument(text);
  Ipv6Bytes bytes;
  std::memcpy(bytes.data(), &binary, bytes.size());
  return bytes;
}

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
  result.reply.Address6.fill(0xEE);
  result.reply.DataSize = 1;
  result.reply.Data.fill(0xA5);
  const auto start = SteadyClock::now();
  result.status = engine.SendEcho(QString::fromLatin1(address), payload, result.reply, timeoutMs);
  result.elapsedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
  return result;
}

// Answers echo requests in a host namespace whose kernel ignores them: the
// n-th request after `delaysMs[n]` milliseconds, later ones not at all.
class DelayedResponder6 {
 public:
  DelayedResponder6(const NetNamespace& host, std::vector<int> delaysMs)
      : delaysMs_(std::move(delaysMs)) {
    host.Sysctl(QStringLiteral("net.ipv6.icmp.echo_ignore_all"), QStringLiteral("1"));
    socket_ =
        host.RunInside([] { return socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6); });
    if (socket_ < 0) throw std::runtime_error("responder socket failed");
    icmp6_filter filter;
    ICMP6_FILTER_SETBLOCKALL(&filter);
    ICMP6_FILTER_SETPASS(ICMP6_ECHO_REQUEST, &filter);
    setsockopt(socket_, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
    worker_ = std::jthread([this](std::stop_token stop) { Serve(stop); });
  }
  ~DelayedResponder6() {
    worker_.request_stop();
    if (worker_.joinable()) worker_.join();
    close(socket_);
  }
  int Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  struct Pending {
    SteadyClock::time_point due;
    sockaddr_in6 to;
    std::vector<char> reply;
  };

  void Serve(std::stop_token stop) {
    std::vector<Pending> pending;
    while (!stop.stop_requested()) {
      pollfd watched{socket_, POLLIN, 0};
      if (poll(&watched, 1, 5) > 0) {
        char buffer[9000];
        sockaddr_in6 from{};
        socklen_t fromSize = sizeof from;
        const ssize_t got = recvfrom(socket_, buffer, sizeof buffer, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (got >= 8 && static_cast<std::uint8_t>(buffer[0]) == ICMP6_ECHO_REQUEST) {
          std::lock_guard lock(mutex_);
          const std::size_t index = static_cast<std::size_t>(requests_++);
          if (index < delaysMs_.size()) {
            Pending answer{SteadyClock::now() + std::chrono::milliseconds(delaysMs_[index]), from,
                           std::vector<char>(buffer, buffer + got)};
            answer.reply[0] = static_cast<char>(ICMP6_ECHO_REPLY);
            answer.reply[2] = answer.reply[3] = 0;  // the kernel sums it
            pending.push_back(std::move(answer));
          }
        }
      }
      const auto now = SteadyClock::now();
      for (auto it = pending.begin(); it != pending.end();) {
        if (it->due > now) {
          ++it;
          continue;
        }
        sendto(socket_, it->reply.data(), it->reply.size(), 0,
               reinterpret_cast<const sockaddr*>(&it->to), sizeof it->to);
        it = pending.erase(it);
      }
    }
  }

  std::vector<int> delaysMs_;
  int socket_ = -1;
  std::mutex mutex_;
  int requests_ = 0;
  std::jthread worker_;
};

class NetEcho6 : public ::testing::TestWithParam<SocketPath> {
 protected:
  void SetUp() override {
    const QString why = test::NetTestBedUnavailable();
    if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
  }

  bool DatagramAllowed() const { return GetParam() == SocketPath::Datagram; }

  // One sysctl opens ping sockets for both families.
  void ChooseSocketPath(const NetNamespace& where) const {
    where.AllowPingSockets(DatagramAllowed());
  }

  IcmpEchoEngine engine;
};

TEST_P(NetEcho6, OpensTheSocketKindThatTheNamespaceAllows) {
  NetNamespace local(QStringLiteral("kind6"));
  ChooseSocketPath(local);
  const auto opened = local.RunInside([] {
    const IcmpSocket socket = IcmpSocket::OpenIpv6(IcmpSocketKind::None, 0x4321);
    return std::make_pair(socket.Kind(), socket.IsIpv6());
  });
  EXPECT_EQ(opened.first, DatagramAllowed() ? IcmpSocketKind::Datagram : IcmpSocketKind::Raw);
  EXPECT_TRUE(opened.second);
}

TEST_P(NetEcho6, EchoesComeBackIntactFromLoopbackAndFromAHostInANamespace) {
  ClientHost6Bed bed;
  ChooseSocketPath(bed.client);
  const std::vector<int> sizes = {1, 56, 8000};
  for (const char* target : {"::1", ClientHost6Bed::kHostAddress}) {
    const auto results = bed.client.RunInside([&] {
      std::vector<EchoResult> all;
      for (const int size : sizes)
        all.push_back(SendOne(engine, target, Pattern(size, size), 2000));
      engine.SocketsCleanup();
      return all;
    });
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      SCOPED_TRACE(testing::Message() << target << ", " << sizes[i] << " bytes");
      const EchoResult& result = results[i];
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.reply.Status, 0);
      EXPECT_EQ(result.reply.Address6, Ipv6(target));
      EXPECT_EQ(result.reply.Address, 0u);
      EXPECT_EQ(EchoedData(result.reply), Pattern(sizes[i], sizes[i]));
      EXPECT_LE(static_cast<std::int64_t>(result.reply.RoundTripTime), result.elapsedMs);
    }
  }
}

TEST_P(NetEcho6, SilentPeerTimesOutAtTheDeadline) {
  ClientHost6Bed bed;
  ChooseSocketPath(bed.client);
  bed.host.Sysctl(QStringLiteral("net.ipv6.icmp.echo_ignore_all"), QStringLiteral("1"));
  for (const int timeoutMs : {100, 500}) {
    SCOPED_TRACE(timeoutMs);
    const EchoResult result = bed.client.RunInside(
        [&] { return SendOne(engine, ClientHost6Bed::kHostAddress, Pattern(56, 3), timeoutMs); });
    EXPECT_EQ(result.status, 11010);
    EXPECT_EQ(result.reply.Status, 11010);
    EXPECT_EQ(result.reply.DataSize, 0);
    EXPECT_GE(result.elapsedMs, timeoutMs);
  }
}

TEST_P(NetEcho6, RejectedEchoesGiveTheirStatus) {
  const QString ip6tables = QStandardPaths::findExecutable(
      QStringLiteral("ip6tables"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
  if (ip6tables.isEmpty()) GTEST_SKIP() << "no ip6tables (scripts/install.sh installs iptables)";
  struct RejectCase {
    const char* with;
    std::int32_t status;
  };
  const std::vector<RejectCase> cases = {
      {"icmp6-adm-prohibited", 11003},
      {"icmp6-addr-unreachable", 11003},
      {"icmp6-port-unreachable", 11005},
      {"icmp6-no-route", 11002},
  };
  ClientHost6Bed bed;
  ChooseSocketPath(bed.client);
  test::UnthrottleIcmp6(bed.host);
  for (const RejectCase& reject : cases) {
    SCOPED_TRACE(reject.with);
    test::RunOrThrow(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"),
                                            bed.host.Name(), ip6tables, QStringLiteral("-F")});
    test::RunOrThrow(
        QStringLiteral("ip"),
        {QStringLiteral("netns"), QStringLiteral("exec"), bed.host.Name(), ip6tables,
         QStringLiteral("-A"), QStringLiteral("INPUT"), QStringLiteral("-p"),
         QStringLiteral("ipv6-icmp"), QStringLiteral("--icmpv6-type"),
         QStringLiteral("echo-request"), QStringLiteral("-j"), QStringLiteral("REJECT"),
         QStringLiteral("--reject-with"), QString::fromLatin1(reject.with)});
    const EchoResult result = bed.client.RunInside(
        [&] { return SendOne(engine, ClientHost6Bed::kHostAddress, Pattern(64, 5), 2000); });
    EXPECT_EQ(result.status, reject.status);
    EXPECT_EQ(result.reply.Status, reject.status);
    EXPECT_EQ(result.reply.Address6, Ipv6(ClientHost6Bed::kHostAddress));
    EXPECT_EQ(result.reply.DataSize, 0);
    EXPECT_LT(result.elapsedMs, 1500);
  }
}

TEST_P(NetEcho6, HopLimitRunningOutAtARouterIsTimeExceeded) {
  RoutedHost6Bed bed;
  ChooseSocketPath(bed.client);
  // Echoes leave the client with a hop limit of 1: the router cannot forward them.
  bed.client.Sysctl(
      QStringLiteral("net.ipv6.conf.") + bed.near.leftInterface + QStringLiteral(".hop_limit"),
      QStringLiteral("1"));
  const EchoResult result = bed.client.RunInside(
      [&] { return SendOne(engine, RoutedHost6Bed::kHostAddress, Pattern(64, 9), 2000); });
  EXPECT_EQ(result.status, 11013);
  EXPECT_EQ(result.reply.Status, 11013);
  EXPECT_EQ(result.reply.Address6, Ipv6(RoutedHost6Bed::kRouterAddress));
  EXPECT_LT(result.elapsedMs, 1500);
  // With room for two hops the same host answers.
  bed.client.Sysctl(
      QStringLiteral("net.ipv6.conf.") + bed.near.leftInterface + QStringLiteral(".hop_limit"),
      QStringLiteral("2"));
  // The router and the host may first have to find each other's link
  // addresses: a generous wait.
  const EchoResult through = bed.client.RunInside(
      [&] { return SendOne(engine, RoutedHost6Bed::kHostAddress, Pattern(64, 9), 5000); });
  EXPECT_EQ(through.status, 0);
  EXPECT_EQ(through.reply.Address6, Ipv6(RoutedHost6Bed::kHostAddress));
}

TEST_P(NetEcho6, NoRouteIsNetUnreachableAtOnce) {
  NetNamespace empty(QStringLiteral("noroute6"));
  ChooseSocketPath(empty);
  const EchoResult result =
      empty.RunInside([&] { return SendOne(engine, "fd00:72::1", QByteArray("x"), 2000); });
  EXPECT_EQ(result.status, 11002);
  EXPECT_LT(result.elapsedMs, 1000);
}

// Counts the ICMPv6 echo replies that a raw socket sees during `ms` milliseconds.
int CountEcho6RepliesSeen(int ms) {
  const int descriptor = socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6);
  if (descriptor < 0) throw std::runtime_error("raw socket failed");
  int seen = 0;
  char buffer[2048];
  const auto end = SteadyClock::now() + std::chrono::milliseconds(ms);
  while (SteadyClock::now() < end) {
    pollfd watched{descriptor, POLLIN, 0};
    if (poll(&watched, 1, 10) <= 0) continue;
    const ssize_t size = recv(descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
    if (size >= 8 && static_cast<std::uint8_t>(buffer[0]) == ICMP6_ECHO_REPLY) ++seen;
  }
  close(descriptor);
  return seen;
}

TEST_P(NetEcho6, ForeignPingFloodNeverAnswersNorCrowdsOutOurEchoes) {
  const QString ping = QStandardPaths::findExecutable(QStringLiteral("ping"));
  if (ping.isEmpty()) GTEST_SKIP() << "no ping program (iputils-ping) installed";
  NetNamespace local(QStringLiteral("flood6"));
  ChooseSocketPath(local);
  // Another pinger (another identifier) floods ::1 with replies of the same
  // size as ours.
  test::ProgramInside flood(
      local, ping,
      {QStringLiteral("-6"), QStringLiteral("-f"), QStringLiteral("-q"), QStringLiteral("-s"),
       QStringLiteral("56"), QStringLiteral("-w"), QStringLiteral("60"), QStringLiteral("::1")});
  ASSERT_GT(local.RunInside([] { return CountEcho6RepliesSeen(300); }), 20)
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
      const EchoResult echo = SendOne(engine, "::1", payload, 2000);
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
  for (const std::string& line : tally.wrong) ADD_FAILURE() << line;
  EXPECT_EQ(tally.good, kEchoes) << tally.timedOut << " timed out";
}

// Sends `count` ICMPv6 echo requests of `size` data bytes to ::1 from a raw
// socket of its own with this identifier and reads their replies; returns
// how many came back.
int Echo6FromAnotherPinger(std::uint16_t identifier, int count, int size) {
  const int descriptor = socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6);
  if (descriptor < 0) throw std::runtime_error("raw socket failed");
  icmp6_filter filter;
  ICMP6_FILTER_SETBLOCKALL(&filter);
  ICMP6_FILTER_SETPASS(ICMP6_ECHO_REPLY, &filter);
  setsockopt(descriptor, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
  sockaddr_in6 loopback{};
  loopback.sin6_family = AF_INET6;
  loopback.sin6_addr = in6addr_loopback;
  QByteArray request = QByteArray(8, '\0') + Pattern(size, 7);
  request[0] = static_cast<char>(ICMP6_ECHO_REQUEST);
  request[4] = static_cast<char>(identifier >> 8);
  request[5] = static_cast<char>(identifier);
  int answered = 0;
  std::vector<char> buffer(65536);
  for (int sequence = 0; sequence < count; ++sequence) {
    request[6] = static_cast<char>(sequence >> 8);
    request[7] = static_cast<char>(sequence);
    if (sendto(descriptor, request.constData(), static_cast<std::size_t>(request.size()), 0,
               reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback) < 0)
      break;
    pollfd watched{descriptor, POLLIN, 0};
    if (poll(&watched, 1, 500) <= 0) continue;
    const ssize_t got = recv(descriptor, buffer.data(), buffer.size(), 0);
    if (got >= 8 && static_cast<std::uint8_t>(buffer[0]) == ICMP6_ECHO_REPLY) ++answered;
  }
  close(descriptor);
  return answered;
}

TEST_P(NetEcho6, AnotherPingersRepliesNeverWaitInTheRunSocket) {
  // Large replies of another pinger queued in a raw socket would take the
  // room of this program's own reply. Only a raw socket is handed other
  // programs' replies: a ping socket gets the replies to its own identifier
  // alone, so there this could never fail.
  if (DatagramAllowed()) GTEST_SKIP() << "a ping socket never sees another pinger's replies";
  NetNamespace local(QStringLiteral("other6"));
  ChooseSocketPath(local);
  const QByteArray payload = Pattern(8000, 13);
  const auto outcome = local.RunInside([&] {
    engine.SocketsInitialize();
    std::vector<int> seen{SendOne(engine, "::1", payload, 1000).status};
    const std::uint16_t ours = engine.RunIdentifier();
    seen.push_back(Echo6FromAnotherPinger(static_cast<std::uint16_t>(ours ^ 0x5A5A), 60, 8000));
    pollfd run{engine.RunSocketDescriptor(), POLLIN, 0};
    seen.push_back(poll(&run, 1, 0));
    const EchoResult next = SendOne(engine, "::1", payload, 1000);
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

TEST_P(NetEcho6, LateReplyIsNeverCountedForTheNextEcho) {
  ClientHost6Bed bed;
  ChooseSocketPath(bed.client);
  // The first reply comes 500 ms late, while the second echo waits; the
  // second reply 700 ms after its request.
  DelayedResponder6 responder(bed.host, {500, 700});
  const QByteArray payload = Pattern(64, 17);  // the same data both times
  const auto results = bed.client.RunInside([&] {
    return std::vector<EchoResult>{SendOne(engine, ClientHost6Bed::kHostAddress, payload, 100),
                                   SendOne(engine, ClientHost6Bed::kHostAddress, payload, 3000)};
  });
  EXPECT_EQ(responder.Requests(), 2);
  EXPECT_EQ(results[0].status, 11010);
  EXPECT_EQ(results[1].status, 0);
  EXPECT_EQ(EchoedData(results[1].reply), payload);
  EXPECT_GE(results[1].reply.RoundTripTime, 700u);
}

TEST_P(NetEcho6, LateReplyWithNoAnswerToTheNextEchoStillTimesOut) {
  ClientHost6Bed bed;
  ChooseSocketPath(bed.client);
  // The first reply leaves while the second echo waits; the second request
  // gets no answer at all.
  DelayedResponder6 responder(bed.host, {500});
  const QByteArray payload = Pattern(64, 21);
  const auto results = bed.client.RunInside([&] {
    return std::vector<EchoResult>{SendOne(engine, ClientHost6Bed::kHostAddress, payload, 100),
                                   SendOne(engine, ClientHost6Bed::kHostAddress, payload, 1000)};
  });
  EXPECT_EQ(responder.Requests(), 2);
  EXPECT_EQ(results[0].status, 11010);
  EXPECT_EQ(results[1].status, 11010);
  EXPECT_GE(results[1].elapsedMs, 1000);
}

TEST_P(NetEcho6, Ipv4RunAfterAnIpv6RunUsesAnIpv4SocketAgain) {
  NetNamespace local(QStringLiteral("both"));
  ChooseSocketPath(local);
  const auto statuses = local.RunInside([&] {
    std::vector<std::int32_t> all;
    engine.SocketsInitialize();
    all.push_back(SendOne(engine, "::1", Pattern(32, 1), 1000).status);
    // No cleanup between: the next target's family decides the socket.
    all.push_back(SendOne(engine, "127.0.0.1", Pattern(32, 2), 1000).status);
    all.push_back(SendOne(engine, "::1", Pattern(32, 3), 1000).status);
    engine.SocketsCleanup();
    return all;
  });
  EXPECT_EQ(statuses, (std::vector<std::int32_t>{0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(BothSocketPaths, NetEcho6,
                         ::testing::Values(SocketPath::Datagram, SocketPath::RawOnly),
                         [](const auto& info) {
                           return info.param == SocketPath::Datagram ? "Datagram" : "RawOnly";
                         });

}  // namespace
}  // namespace halvex
