#include "echo/IcmpSocket.h"

#include <linux/filter.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <iterator>
#include <utility>

#include "echo/IcmpErrorStatus.h"
#include "echo/RawSocketHelper.h"

namespace halvex {

namespace {

// From <linux/icmp.h>, whose struct icmphdr clashes with the C library's.
constexpr int kIcmpFilterOption = 1;  // ICMP_FILTER at level SOL_RAW
struct IcmpFilter {
  std::uint32_t blockedTypes;  // bit n set: drop ICMP type n
};

bool EnableErrorQueue(int descriptor) {
  const int on = 1;
  return setsockopt(descriptor, IPPROTO_IP, IP_RECVERR, &on, sizeof on) == 0;
}

// Every datagram then carries the moment the kernel received it: a round
// trip stays true when the program reads the reply late.
bool EnableReceiveStamps(int descriptor) {
  const int on = 1;
  return setsockopt(descriptor, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0;
}

// A raw socket would otherwise wake for every echo request and other ICMP
// traffic of the host.
bool FilterRawTraffic(int descriptor) {
  const std::uint32_t wanted = (1u << IcmpType::EchoReply) |
                               (1u << IcmpType::DestinationUnreachable) |
                               (1u << IcmpType::SourceQuench) | (1u << IcmpType::TimeExceeded) |
                               (1u << IcmpType::ParameterProblem);
  const IcmpFilter filter{~wanted};
  return setsockopt(descriptor, SOL_RAW, kIcmpFilterOption, &filter, sizeof filter) == 0;
}

// Every raw ICMP socket of the host gets a copy of every echo reply. While
// this program is not scheduled, another pinger's flood of replies would fill
// the receive queue and the kernel would drop our own reply: a timeout for a
// host that answered. So the kernel keeps only echo replies that carry our
// identifier; errors and the other wanted types still pass.
bool KeepOnlyOwnEchoReplies(int descriptor, std::uint16_t identifier) {
  constexpr std::uint32_t kKeep = 0xFFFFFFFF;  // the whole packet
  constexpr std::uint32_t kDrop = 0;
  // The packet starts with the IP header; X = its length (4 * IHL).
  sock_filter program[] = {
      BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),
      BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),  // ICMP type
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, IcmpType::EchoReply, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, kKeep),
      BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4),  // echo identifier, host order
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifier, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, kKeep),
      BPF_STMT(BPF_RET | BPF_K, kDrop),
  };
  const sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
  return setsockopt(descriptor, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter) == 0;
}

// The ICMPv6 counterparts. A raw ICMPv6 socket receives the message
// without the IPv6 header, so the program reads from offset 0.
bool EnableIpv6ErrorQueue(int descriptor) {
  const int on = 1;
  return setsockopt(descriptor, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on) == 0;
}

// Errors are not let in as packets: the error queue holds them, already
// matched to this socket's kind of traffic.
bool FilterRawIpv6Traffic(int descriptor) {
  icmp6_filter filter;
  ICMP6_FILTER_SETBLOCKALL(&filter);
  ICMP6_FILTER_SETPASS(Icmp6Type::EchoReply, &filter);
  return setsockopt(descriptor, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter) == 0;
}

bool KeepOnlyOwnIpv6EchoReplies(int descriptor, std::uint16_t identifier) {
  constexpr std::uint32_t kKeep = 0xFFFFFFFF;
  constexpr std::uint32_t kDrop = 0;
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 0),  // ICMPv6 type
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, Icmp6Type::EchoReply, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, kKeep),
      BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 4),  // echo identifier, host order
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifier, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, kKeep),
      BPF_STMT(BPF_RET | BPF_K, kDrop),
  };
  const sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
  return setsockopt(descriptor, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter) == 0;
}

}  // namespace

IcmpSocket IcmpSocket::OpenIpv6(IcmpSocketKind wanted, std::uint16_t identifier) {
  IcmpSocketKind kind = IcmpSocketKind::Datagram;
  int descriptor = -1;
  if (wanted != IcmpSocketKind::Raw) {
    descriptor = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMPV6);
    if (descriptor < 0 && wanted == IcmpSocketKind::Datagram) return {};
    if (descriptor < 0 && errno != EACCES && errno != EPROTONOSUPPORT && errno != EAFNOSUPPORT)
      return {};
  }
  if (descriptor < 0) {
    kind = IcmpSocketKind::Raw;
    descriptor = OpenRawIcmpDescriptor(IcmpFamily::Ipv6);
    if (descriptor < 0) return {};
  }
  IcmpSocket opened(descriptor, kind, true);
  if (!EnableIpv6ErrorQueue(descriptor) || !EnableReceiveStamps(descriptor)) return {};
  if (kind == IcmpSocketKind::Raw &&
      (!FilterRawIpv6Traffic(descriptor) || !KeepOnlyOwnIpv6EchoReplies(descriptor, identifier)))
    return {};
  return opened;
}

IcmpSocket IcmpSocket::Open() { return Open(IcmpSocketKind::None); }

IcmpSocket IcmpSocket::Open(IcmpSocketKind wanted, std::uint16_t identifier) {
  IcmpSocket opened = Open(wanted);
  if (opened.Kind() == IcmpSocketKind::Raw &&
      !KeepOnlyOwnEchoReplies(opened.Descriptor(), identifier))
    return {};
  return opened;
}

IcmpSocket IcmpSocket::Open(IcmpSocketKind wanted) {
  IcmpSocketKind kind = IcmpSocketKind::Datagram;
  int descriptor = -1;
  if (wanted != IcmpSocketKind::Raw) {
    descriptor = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (descriptor < 0 && wanted == IcmpSocketKind::Datagram) return {};
    // Ping sockets are not allowed for this group, or not built in.
    if (descriptor < 0 && errno != EACCES && errno != EPROTONOSUPPORT && errno != EAFNOSUPPORT)
      return {};
  }
  if (descriptor < 0) {
    kind = IcmpSocketKind::Raw;
    descriptor = OpenRawIcmpDescriptor(IcmpFamily::Ipv4);
    if (descriptor < 0) return {};
  }
  IcmpSocket opened(descriptor, kind);
  if (!EnableErrorQueue(descriptor) || !EnableReceiveStamps(descriptor)) return {};
  if (kind == IcmpSocketKind::Raw && !FilterRawTraffic(descriptor)) return {};
  return opened;
}

IcmpSocket::IcmpSocket(IcmpSocket&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      kind_(std::exchange(other.kind_, IcmpSocketKind::None)),
      ipv6_(std::exchange(other.ipv6_, false)) {}

IcmpSocket& IcmpSocket::operator=(IcmpSocket&& other) noexcept {
  if (this != &other) {
    Close();
    descriptor_ = std::exchange(other.descriptor_, -1);
    kind_ = std::exchange(other.kind_, IcmpSocketKind::None);
    ipv6_ = std::exchange(other.ipv6_, false);
  }
  return *this;
}

IcmpSocket::~IcmpSocket() { Close(); }

void IcmpSocket::Forget() {
  descriptor_ = -1;
  kind_ = IcmpSocketKind::None;
  ipv6_ = false;
}

void IcmpSocket::Close() {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
  kind_ = IcmpSocketKind::None;
  ipv6_ = false;
}

}  // namespace halvex
