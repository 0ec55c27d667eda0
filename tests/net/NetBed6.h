#pragma once
// IPv6 test beds: namespaces joined by veth pairs with addresses from
// fd00::/8 (unique local, never routed beyond this machine), and a hosts
// file that the C library's resolver of one thread reads instead of the
// machine's. Everything here needs root, like NetNamespace.h.

#include <arpa/inet.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "net/NetNamespace.h"

namespace halvex::test {

// Adds an IPv6 address with its prefix ("fd00:1::1/64") ready for use at
// once: without duplicate address detection it would stay tentative for a
// second or two and could not be sent from.
inline void AddIpv6Address(const NetNamespace& where, const QString& interface,
                           const QString& address) {
  where.Ip({QStringLiteral("-6"), QStringLiteral("addr"), QStringLiteral("add"), address,
            QStringLiteral("dev"), interface, QStringLiteral("nodad")});
}

// A veth pair between two namespaces, up, with one IPv6 address on each end.
inline VethLink JoinByVeth6(const NetNamespace& left, const QString& leftAddress,
                            const NetNamespace& right, const QString& rightAddress) {
  static std::atomic<int> counter{0};
  const int number = ++counter;
  VethLink link{QStringLiteral("hv6x%1a").arg(number), QStringLiteral("hv6x%1b").arg(number)};
  RunOrThrow(
      QStringLiteral("ip"),
      {QStringLiteral("link"), QStringLiteral("add"), link.leftInterface, QStringLiteral("netns"),
       left.Name(), QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"),
       QStringLiteral("name"), link.rightInterface, QStringLiteral("netns"), right.Name()});
  AddIpv6Address(left, link.leftInterface, leftAddress);
  AddIpv6Address(right, link.rightInterface, rightAddress);
  SetLinkUp(left, link.leftInterface, true);
  SetLinkUp(right, link.rightInterface, true);
  return link;
}

// Errors of the host's own stack go out unthrottled (the kernel may still
// limit them per peer).
inline void UnthrottleIcmp6(const NetNamespace& where) {
  where.Sysctl(QStringLiteral("net.ipv6.icmp.ratelimit"), QStringLiteral("0"));
}

inline void KeepAddressesOnDown(const NetNamespace& where) {
  for (const char* scope : {"all", "default"})
    where.Sysctl(QStringLiteral("net.ipv6.conf.%1.keep_addr_on_down").arg(QLatin1String(scope)),
                 QStringLiteral("1"));
}

// Whether `address` answers an echo from inside `from` within `withinMs`.
// A fresh IPv6 link drops every frame for about a second after both ends
// are up, which a test that times its own echoes would take for an outage.
inline bool AnswersEcho6(const NetNamespace& from, const char* address, int withinMs) {
  return from.RunInside([address, withinMs] {
    const int fd = socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6);
    if (fd < 0) return false;
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    inet_pton(AF_INET6, address, &to.sin6_addr);
    icmp6_hdr request{};
    request.icmp6_type = ICMP6_ECHO_REQUEST;  // the kernel fills in the checksum
    request.icmp6_id = htons(0x6b65);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(withinMs);
    bool answered = false;
    for (std::uint16_t sequence = 1; !answered && std::chrono::steady_clock::now() < giveUp;
         ++sequence) {
      request.icmp6_seq = htons(sequence);
      (void)sendto(fd, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&to),
                   sizeof to);
      pollfd watched{fd, POLLIN, 0};
      while (!answered && poll(&watched, 1, 50) > 0) {
        icmp6_hdr reply{};
        if (recv(fd, &reply, sizeof reply, 0) < static_cast<ssize_t>(sizeof reply)) break;
        answered = reply.icmp6_type == ICMP6_ECHO_REPLY && reply.icmp6_id == request.icmp6_id;
      }
    }
    close(fd);
    return answered;
  });
}

// Returns once `address` answers from inside `from`; throws if it never does.
inline void AwaitEcho6(const NetNamespace& from, const char* address) {
  if (!AnswersEcho6(from, address, 10000))
    throw NetSetupError(std::string("no echo answered by ") + address + " on the new links");
}

// A client and a host on one link: fd00:1::1 and fd00:1::2 (/64).
struct ClientHost6Bed {
  static constexpr const char* kClientAddress = "fd00:1::1";
  static constexpr const char* kHostAddress = "fd00:1::2";

  NetNamespace client{QStringLiteral("client6")};
  NetNamespace host{QStringLiteral("host6")};
  // Addresses survive a link going down and up, as the host's network
  // setup would restore them.
  bool kept = (KeepAddressesOnDown(client), KeepAddressesOnDown(host), true);
  VethLink link =
      JoinByVeth6(client, QStringLiteral("fd00:1::1/64"), host, QStringLiteral("fd00:1::2/64"));

  bool ready = (AwaitEcho6(client, kHostAddress), true);

  void SetHostSideUp(bool up) const { SetLinkUp(host, link.rightInterface, up); }
  void SetClientSideUp(bool up) const { SetLinkUp(client, link.leftInterface, up); }
};

// client fd00:2::1 -- fd00:2::2 router fd00:3::1 -- fd00:3::2 host.
struct RoutedHost6Bed {
  static constexpr const char* kRouterAddress = "fd00:2::2";
  static constexpr const char* kHostAddress = "fd00:3::2";

  NetNamespace client{QStringLiteral("client6")};
  NetNamespace router{QStringLiteral("router6")};
  NetNamespace host{QStringLiteral("host6")};
  VethLink near;
  VethLink far;

  RoutedHost6Bed() {
    router.Sysctl(QStringLiteral("net.ipv6.conf.all.forwarding"), QStringLiteral("1"));
    UnthrottleIcmp6(router);
    near =
        JoinByVeth6(client, QStringLiteral("fd00:2::1/64"), router, QStringLiteral("fd00:2::2/64"));
    far = JoinByVeth6(router, QStringLiteral("fd00:3::1/64"), host, QStringLiteral("fd00:3::2/64"));
    client.Ip({QStringLiteral("-6"), QStringLiteral("route"), QStringLiteral("add"),
               QStringLiteral("default"), QStringLiteral("via"), QStringLiteral("fd00:2::2")});
    host.Ip({QStringLiteral("-6"), QStringLiteral("route"), QStringLiteral("add"),
             QStringLiteral("default"), QStringLiteral("via"), QStringLiteral("fd00:3::1")});
    AwaitEcho6(client, kHostAddress);
  }
};

// While it lives, the calling thread (and threads that it starts from then
// on) read `hostsText` as /etc/hosts, and a resolv.conf whose only server is
// the loopback of the thread's network namespace, so that no name can be
// asked of any server elsewhere. The thread gets a private mount namespace
// of its own the first time (it keeps it: nothing mounted there reaches the
// rest of the machine); the files are unmounted again at the end.
class HostsFileScope {
 public:
  explicit HostsFileScope(const QByteArray& hostsText) {
    if (!folder_.isValid()) throw NetSetupError("no temporary folder for the hosts file");
    EnterPrivateMountNamespace();
    Bind(QStringLiteral("hosts"), hostsText, "/etc/hosts");
    Bind(QStringLiteral("resolv.conf"), "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n",
         "/etc/resolv.conf");
  }
  ~HostsFileScope() {
    for (int i = bound_ - 1; i >= 0; --i) umount2(targets_[i], MNT_DETACH);
  }
  HostsFileScope(const HostsFileScope&) = delete;
  HostsFileScope& operator=(const HostsFileScope&) = delete;

 private:
  static void EnterPrivateMountNamespace() {
    thread_local bool entered = false;
    if (entered) return;
    if (unshare(CLONE_NEWNS) != 0)
      throw NetSetupError(std::string("unshare of the mount namespace failed: ") +
                          std::strerror(errno));
    // Nothing mounted from here on may propagate to the machine's namespace.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      throw NetSetupError(std::string("making mounts private failed: ") + std::strerror(errno));
    entered = true;
  }

  void Bind(const QString& name, const QByteArray& text, const char* target) {
    const QString path = folder_.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
      throw NetSetupError("cannot write " + path.toStdString());
    file.close();
    if (mount(path.toLocal8Bit().constData(), target, nullptr, MS_BIND, nullptr) != 0)
      throw NetSetupError(std::string("bind mount on ") + target +
                          " failed: " + std::strerror(errno));
    targets_[bound_++] = target;
  }

  QTemporaryDir folder_;
  const char* targets_[2] = {nullptr, nullptr};
  int bound_ = 0;
};

}  // namespace halvex::test
