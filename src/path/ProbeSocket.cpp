/*
 * Sends ICMP echoes without blocking and reports their answers by a signal, under the number Send
 * returned. Send opens the socket when needed, sets the hop limit, builds the message and files
 * the echo in pending_. The notifier or a caller then runs ReadQueued, which matches queued errors
 * and packets against pending_ and hands a hit to Offer. Once an echo has left pending_, be it
 * answered, forgotten, pushed out by newer ones or dropped by Close, nothing more is reported for
 * it. No lock guards this state, so calls belong on the object's own thread.
 */
#include "path/ProbeSocket.h"

#include <linux/errqueue.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>

#include "echo/EchoReply.h"
#include "echo/ExtendedError.h"
#include "echo/Icmp6ReplyMatch.h"
#include "echo/IcmpChecksum.h"
#include "echo/IcmpErrorStatus.h"
#include "echo/IcmpReplyMatch.h"

namespace halvex {

namespace {

constexpr std::size_t kBufferBytes = 2048;  // a probe's answer is small
// Pending echoes are forgotten by their owner; this bounds a careless one.
constexpr std::size_t kMostPending = 64;

std::uint16_t RandomBits() {
  std::uint16_t value = 0;
  // With GRND_NONBLOCK a random pool that is not ready yet gives an error instead of holding up
  // the event loop.
  if (getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value))
    value = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(&value) >> 4);
  return value;
}

union SocketAddress {
  sockaddr_in v4;
  sockaddr_in6 v6;
};

}  // namespace

ProbeSocket::ProbeSocket(bool ipv6, QObject* parent)
    : QObject(parent), ipv6_(ipv6), buffer_(std::make_unique<std::uint8_t[]>(kBufferBytes)) {}

ProbeSocket::~ProbeSocket() { Close(); }

void ProbeSocket::Close() {
  // The notifier goes before the descriptor it watches, so it is never left watching a closed or
  // reused number.
  notifier_.reset();
  socket_.Close();
  pending_.clear();
  hopLimit_ = -1;
}

bool ProbeSocket::EnsureOpen() {
  if (socket_.IsOpen()) return true;
  // Drawn before opening, because the open call takes the identifier. Each new socket gets a fresh
  // identifier and starting sequence number.
  identifier_ = RandomBits();
  nextSequence_ = RandomBits();
  socket_ = ipv6_ ? IcmpSocket::OpenIpv6(IcmpSocketKind::None, identifier_)
                  : IcmpSocket::Open(IcmpSocketKind::None, identifier_);
  if (!socket_.IsOpen()) return false;
  // A new socket starts with the system's hop limit, so the remembered value must say so, or
  // SetHopLimit could skip a call that is needed.
  hopLimit_ = -1;
  notifier_ = std::make_unique<QSocketNotifier>(socket_.Descriptor(), QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { ReadQueued(); });
  return true;
}

bool ProbeSocket::SetHopLimit(int hopLimit) {
  const int wanted = hopLimit > 0 ? hopLimit : -1;  // -1: the system's default
  // The hop limit stays on the socket between sends. After a send with limit 3, a plain send (0,
  // so -1 here) must set it back, while a second one with 3 needs no system call.
  if (wanted == hopLimit_) return true;
  const int ok = ipv6_
                     ? setsockopt(socket_.Descriptor(), IPPROTO_IPV6, IPV6_UNICAST_HOPS, &wanted,
                                  sizeof wanted)
                     : setsockopt(socket_.Descriptor(), IPPROTO_IP, IP_TTL, &wanted, sizeof wanted);
  if (ok != 0) return false;
  // Remembered only after the kernel took it, so a failed change is tried again by the next send.
  hopLimit_ = wanted;
  return true;
}

std::uint64_t ProbeSocket::Send(const IpAddress& target, int hopLimit) {
  // The order matters: a target of the other family is turned away before a socket is opened for
  // it, and the hop limit needs an open socket.
  if (target.ipv6 != ipv6_ || !EnsureOpen() || !SetHopLimit(hopLimit)) return 0;
  // Answers that never came are not waited for for ever.
  while (pending_.size() >= kMostPending) pending_.erase(pending_.begin());
  Pending echo;
  echo.target = target;
  echo.sequence = nextSequence_++;
  // Numbers start at 1, which leaves 0 free to mean "not sent". Close does not reset them, so an
  // old number cannot name an echo of a later socket.
  const std::uint64_t probe = nextProbe_++;
  // The number makes each payload different. The text is 12 bytes and a 64-bit number at most 20
  // digits, so with the 8-byte header a message takes at most 40 of the 64 bytes below.
  echo.payload = QByteArray("halvex path ") + QByteArray::number(static_cast<qulonglong>(probe));
  // Type, code, two checksum bytes, then identifier and sequence with the high byte first:
  // sequence 0x1234 goes out as 0x12, 0x34.
  std::uint8_t message[64] = {ipv6_ ? Icmp6Type::EchoRequest : IcmpType::EchoRequest,
                              0,
                              0,
                              0,
                              static_cast<std::uint8_t>(identifier_ >> 8),
                              static_cast<std::uint8_t>(identifier_),
                              static_cast<std::uint8_t>(echo.sequence >> 8),
                              static_cast<std::uint8_t>(echo.sequence)};
  const std::size_t size = 8 + static_cast<std::size_t>(echo.payload.size());
  std::memcpy(message + 8, echo.payload.constData(), static_cast<std::size_t>(echo.payload.size()));
  // A raw IPv4 socket sends what it is given; the kernel sums every other kind.
  if (!ipv6_ && socket_.Kind() == IcmpSocketKind::Raw) {
    // Summed while the checksum bytes are still zero, as the ICMP checksum requires, and over
    // header and payload together.
    const std::uint16_t checksum = FoldChecksum(AddToChecksum(0, message, size));
    std::memcpy(message + 2, &checksum, sizeof checksum);
  }
  SocketAddress destination{};
  socklen_t destinationSize = sizeof destination.v4;
  if (ipv6_) {
    destination.v6.sin6_family = AF_INET6;
    std::memcpy(&destination.v6.sin6_addr, target.bytes.data(), target.bytes.size());
    // A link-local target can be reached only with the interface it belongs to.
    destination.v6.sin6_scope_id = target.scopeId;
    destinationSize = sizeof destination.v6;
  } else {
    destination.v4.sin_family = AF_INET;
    destination.v4.sin_addr.s_addr = target.ipv4;
  }
  for (;;) {
    if (sendto(socket_.Descriptor(), message, size, MSG_DONTWAIT,
               reinterpret_cast<const sockaddr*>(&destination), destinationSize) >= 0)
      break;
    if (errno == EINTR) continue;
    // An error of an earlier echo that is still queued fails one send; the
    // queue is read and the send tried once more. A real refusal fails again.
    const int refused = errno;
    // These two errors mean the descriptor itself is no longer usable, so reading the queue cannot
    // help. All that hangs on it is dropped, the pending echoes too, and the next Send opens a new
    // socket.
    if (refused == EBADF || refused == ENOTSOCK) {
      socket_.Forget();
      Close();
      return 0;
    }
    ReadQueued();
    if (sendto(socket_.Descriptor(), message, size, MSG_DONTWAIT,
               reinterpret_cast<const sockaddr*>(&destination), destinationSize) >= 0)
      break;
    return 0;
  }
  // Filed only once the kernel took the message, so a refused echo leaves nothing pending and its
  // caller learns of it from the 0 alone.
  pending_.emplace(probe, std::move(echo));
  return probe;
}

void ProbeSocket::ReadQueued() {
  if (!socket_.IsOpen()) return;
  // Errors come first: a pending socket error would make the ordinary recvmsg fail and end
  // ReadPackets before it reached the packets.
  ReadErrors();
  ReadPackets();
}

// Takes the number by value because callers pass the key of the very map entry that is erased
// here.
void ProbeSocket::Offer(const EchoMatch& match, std::uint64_t probe) {
  const auto found = pending_.find(probe);
  if (found == pending_.end()) return;
  ProbeAnswer answer;
  answer.probe = probe;
  answer.status = match.status;
  answer.result = match.status == IpStatus::Success             ? ProbeResult::Reply
                  : match.status == IpStatus::TtlExpiredTransit ? ProbeResult::TimeExceeded
                                                                : ProbeResult::Failed;
  answer.from.ipv6 = ipv6_;
  answer.from.ipv4 = match.from;
  answer.from.bytes = match.from6;
  // Erased before the signal, since a slot may run at once and call Send or Forget, which change
  // pending_ too.
  pending_.erase(found);
  emit Answered(answer);
}

void ProbeSocket::ReadPackets() {
  const bool raw = socket_.Kind() == IcmpSocketKind::Raw;
  // The bound keeps a flood of packets from holding the event loop; the notifier fires again for
  // what is left. A slot may close the socket, so that is checked on every turn.
  for (int reads = 0; reads < 256 && socket_.IsOpen(); ++reads) {
    SocketAddress source{};
    iovec part{buffer_.get(), kBufferBytes};
    msghdr message{};
    message.msg_name = &source;
    message.msg_namelen = sizeof source;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    const ssize_t received = recvmsg(socket_.Descriptor(), &message, MSG_DONTWAIT);
    if (received < 0) {
      if (errno == EINTR) continue;
      return;  // nothing more, or a pending error whose details are queued
    }
    const std::span<const std::uint8_t> packet(buffer_.get(), static_cast<std::size_t>(received));
    const bool truncated = (message.msg_flags & MSG_TRUNC) != 0;
    for (const auto& [probe, echo] : pending_) {
      EchoRequestKey key;
      key.ipv6 = ipv6_;
      key.target = echo.target.ipv4;
      key.target6 = echo.target.bytes;
      key.identifier = identifier_;
      key.sequence = echo.sequence;
      key.payload = QByteArrayView(echo.payload);
      // A ping socket has its identifier set and filtered by the kernel, so only a raw socket,
      // which also sees other programs' ICMP traffic, has to compare it.
      key.checkIdentifier = raw;
      key.checkChecksum = raw && !ipv6_;
      const EchoMatch match =
          ipv6_ ? MatchIcmp6Message(packet, Ipv6Of(source.v6), truncated, key)
          : raw ? MatchIpPacket(packet, truncated, key)
                : MatchIcmpMessage(packet, source.v4.sin_addr.s_addr, truncated, key);
      if (match.answers) {
        Offer(match, probe);
        // Needed after Offer: the entry under the loop is gone, and a slot's Send may have read
        // new data into the shared buffer.
        break;
      }
    }
  }
}

void ProbeSocket::ReadErrors() {
  for (int reads = 0; reads < 256 && socket_.IsOpen(); ++reads) {
    alignas(cmsghdr) std::uint8_t control[512];
    SocketAddress destination{};
    iovec part{buffer_.get(), kBufferBytes};
    msghdr message{};
    message.msg_name = &destination;
    message.msg_namelen = sizeof destination;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // On the error queue recvmsg gives back the address the failed echo was sent to, not the
    // sender of the error, and the data is what the error quotes.
    const ssize_t received = recvmsg(socket_.Descriptor(), &message, MSG_ERRQUEUE | MSG_DONTWAIT);
    if (received < 0) {
      if (errno == EINTR) continue;
      // A pending error without a queued entry would keep the notifier firing.
      int pendingError = 0;
      socklen_t size = sizeof pendingError;
      // Reading SO_ERROR also clears it, which is the purpose here; the value is not used.
      getsockopt(socket_.Descriptor(), SOL_SOCKET, SO_ERROR, &pendingError, &size);
      return;
    }
    QueuedError error;
    if (!ReadExtendedError(message, error)) continue;
    if (ipv6_) {
      if (message.msg_namelen >= sizeof destination.v6 && destination.v6.sin6_family == AF_INET6)
        error.destination6 = Ipv6Of(destination.v6);
    } else if (message.msg_namelen >= sizeof destination.v4) {
      error.destination = destination.v4.sin_addr.s_addr;
    }
    error.quoted = std::span<const std::uint8_t>(buffer_.get(), static_cast<std::size_t>(received));
    // Oldest first: a local error concerns the earliest echo to that target.
    for (const auto& [probe, echo] : pending_) {
      EchoRequestKey key;
      key.ipv6 = ipv6_;
      key.target = echo.target.ipv4;
      key.target6 = echo.target.bytes;
      key.identifier = identifier_;
      key.sequence = echo.sequence;
      key.payload = QByteArrayView(echo.payload);
      key.checkIdentifier = socket_.Kind() == IcmpSocketKind::Raw;
      const EchoMatch match = ipv6_ ? MatchQueuedError6(error, key) : MatchQueuedError(error, key);
      if (match.answers) {
        // As in ReadPackets, the loop must end once Offer has erased the entry.
        Offer(match, probe);
        break;
      }
    }
  }
}

}  // namespace halvex
