#pragma once
// One ICMP socket, closed when it goes out of scope.

#include <cstdint>

namespace halvex {

enum class IcmpSocketKind {
  None,      // neither kind could be opened
  Datagram,  // a "ping socket": the kernel sets the identifier and checksum
  Raw,       // sees every ICMP packet of the host, IP header included
};

class IcmpSocket {
 public:
  // The unprivileged datagram socket where net.ipv4.ping_group_range allows
  // it, else a raw socket (root or CAP_NET_RAW; without either, one that
  // halvex-icmp opens and hands over, where it may). ICMP errors are queued on
  // the socket (IP_RECVERR), every datagram carries its receive stamp
  // (SO_TIMESTAMPNS); a raw socket lets in only echo replies and the
  // error types that can concern an echo. Check IsOpen().
  static IcmpSocket Open();
  // A socket of this kind only (None: as Open() chooses).
  static IcmpSocket Open(IcmpSocketKind kind);
  // The same for echoes with this identifier: a raw socket also drops echo
  // replies that carry another one (other pingers' replies).
  static IcmpSocket Open(IcmpSocketKind kind, std::uint16_t identifier);
  // An ICMPv6 socket by the same rules: the datagram kind where the same
  // net.ipv4.ping_group_range allows it, else raw. Errors are queued
  // (IPV6_RECVERR); a raw socket lets in only echo replies with this
  // identifier (errors come through the error queue). The kernel computes
  // and checks ICMPv6 checksums on both kinds.
  static IcmpSocket OpenIpv6(IcmpSocketKind kind, std::uint16_t identifier);

  IcmpSocket() = default;
  IcmpSocket(IcmpSocket&& other) noexcept;
  IcmpSocket& operator=(IcmpSocket&& other) noexcept;
  IcmpSocket(const IcmpSocket&) = delete;
  IcmpSocket& operator=(const IcmpSocket&) = delete;
  ~IcmpSocket();

  bool IsOpen() const { return descriptor_ >= 0; }
  int Descriptor() const { return descriptor_; }
  IcmpSocketKind Kind() const { return kind_; }
  bool IsIpv6() const { return ipv6_; }
  // Gives the descriptor up without closing it: for a descriptor that is no
  // longer this socket's (closed under it), where closing could hit another.
  void Forget();
  void Close();

 private:
  IcmpSocket(int descriptor, IcmpSocketKind kind, bool ipv6 = false)
      : descriptor_(descriptor), kind_(kind), ipv6_(ipv6) {}

  int descriptor_ = -1;
  IcmpSocketKind kind_ = IcmpSocketKind::None;
  bool ipv6_ = false;
};

}  // namespace halvex
