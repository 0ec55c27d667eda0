#pragma once
// One ICMP socket for one echo, closed when it goes out of scope.

namespace halvex {

enum class IcmpSocketKind {
  None,      // neither kind could be opened
  Datagram,  // a "ping socket": the kernel sets the identifier and checksum
  Raw,       // sees every ICMP packet of the host, IP header included
};

class IcmpSocket {
 public:
  // The unprivileged datagram socket where net.ipv4.ping_group_range allows
  // it, else a raw socket (root or CAP_NET_RAW). ICMP errors are queued on
  // the socket (IP_RECVERR); a raw socket lets in only echo replies and the
  // error types that can concern an echo. Check IsOpen().
  static IcmpSocket Open();

  IcmpSocket() = default;
  IcmpSocket(IcmpSocket&& other) noexcept;
  IcmpSocket& operator=(IcmpSocket&& other) noexcept;
  IcmpSocket(const IcmpSocket&) = delete;
  IcmpSocket& operator=(const IcmpSocket&) = delete;
  ~IcmpSocket();

  bool IsOpen() const { return descriptor_ >= 0; }
  int Descriptor() const { return descriptor_; }
  IcmpSocketKind Kind() const { return kind_; }

 private:
  IcmpSocket(int descriptor, IcmpSocketKind kind) : descriptor_(descriptor), kind_(kind) {}
  void Close();

  int descriptor_ = -1;
  IcmpSocketKind kind_ = IcmpSocketKind::None;
};

}  // namespace halvex
