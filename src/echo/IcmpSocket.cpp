#include "echo/IcmpSocket.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "echo/IcmpErrorStatus.h"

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

}  // namespace

IcmpSocket IcmpSocket::Open() { return Open(IcmpSocketKind::None); }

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
    descriptor = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (descriptor < 0) return {};
  }
  IcmpSocket opened(descriptor, kind);
  if (!EnableErrorQueue(descriptor)) return {};
  if (kind == IcmpSocketKind::Raw && !FilterRawTraffic(descriptor)) return {};
  return opened;
}

IcmpSocket::IcmpSocket(IcmpSocket&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      kind_(std::exchange(other.kind_, IcmpSocketKind::None)) {}

IcmpSocket& IcmpSocket::operator=(IcmpSocket&& other) noexcept {
  if (this != &other) {
    Close();
    descriptor_ = std::exchange(other.descriptor_, -1);
    kind_ = std::exchange(other.kind_, IcmpSocketKind::None);
  }
  return *this;
}

IcmpSocket::~IcmpSocket() { Close(); }

void IcmpSocket::Forget() {
  descriptor_ = -1;
  kind_ = IcmpSocketKind::None;
}

void IcmpSocket::Close() {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
  kind_ = IcmpSocketKind::None;
}

}  // namespace halvex
