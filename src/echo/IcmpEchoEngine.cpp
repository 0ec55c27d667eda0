#include "echo/IcmpEchoEngine.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "echo/ExtendedError.h"
#include "echo/HostLookup.h"
#include "echo/Icmp6ReplyMatch.h"
#include "echo/IcmpChecksum.h"
#include "echo/IcmpErrorStatus.h"
#include "echo/IcmpReplyMatch.h"
#include "echo/ReceiveStamp.h"
#include "echo/IcmpSocket.h"
#include "echo/IpAddress.h"
#include "platform/Yield.h"

namespace halvex {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Big enough for any IPv4 datagram, so only a broken packet is truncated.
constexpr std::size_t kReceiveBufferBytes = 64 * 1024;
// Datagrams read by one receive call, each into its own part of the buffer:
// the reply and whatever was queued around it come out together.
constexpr unsigned kReceiveSlots = 4;

// Consecutive echoes carry different sequence numbers, so a late reply
// never passes for a new one. Each socket starts the count at a random
// value: another program that happens to use the same identifier does not
// send the same numbers in step with this one.
std::atomic<std::uint16_t> nextSequence{0};

// 16 random bits from the kernel; the clock's when getrandom cannot answer.
std::uint16_t RandomBits() {
  std::uint16_t value = 0;
  if (getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value))
    return value;
  return static_cast<std::uint16_t>(SteadyClock::now().time_since_epoch().count() ^ getpid());
}

// Raw sockets see every pinger's replies; the identifier tells ours apart.
// Drawn at random for each socket rather than taken from the process id,
// which two processes share once pid_max is past 65536 (or in two PID
// namespaces), and which would let each count the other's replies.
std::uint16_t SocketIdentifier() { return RandomBits(); }

// Room for a source or destination of either family.
union SocketAddress {
  sockaddr_in v4;
  sockaddr_in6 v6;
};

// The wall clock minus the steady clock at this moment: the kernel stamps a
// received packet by the wall clock, a round trip is measured by the steady one.
std::chrono::nanoseconds WallMinusSteady() {
  const auto steady = SteadyClock::now().time_since_epoch();
  const auto wall = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(wall) -
         std::chrono::duration_cast<std::chrono::nanoseconds>(steady);
}

// Room for the receive stamp of one datagram.
constexpr std::size_t kStampControlBytes = CMSG_SPACE(sizeof(timespec)) + 16;

// The kernel's receive stamp of a message (SO_TIMESTAMPNS), on the wall clock.
std::optional<std::chrono::nanoseconds> WallStampOf(msghdr& message) {
  if (message.msg_controllen == 0) return std::nullopt;
  for (cmsghdr* part = CMSG_FIRSTHDR(&message); part != nullptr;
       part = CMSG_NXTHDR(&message, part)) {
    if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_TIMESTAMPNS) continue;
    if (part->cmsg_len < CMSG_LEN(sizeof(timespec))) continue;
    timespec stamp;
    std::memcpy(&stamp, CMSG_DATA(part), sizeof stamp);
    if (stamp.tv_sec == 0 && stamp.tv_nsec == 0) return std::nullopt;
    return std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec);
  }
  return std::nullopt;
}

std::uint32_t WholeMilliseconds(SteadyClock::duration span) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(span);
  return static_cast<std::uint32_t>(std::max<std::int64_t>(elapsed.count(), 0));
}

// Whether a failing receive just means "nothing more queued".
bool NothingQueued(int errorNumber) { return errorNumber == EAGAIN || errorNumber == EWOULDBLOCK; }

// Errors that say the descriptor is no longer an ICMP socket (closed or
// replaced under us), rather than anything about an echo. Not EOPNOTSUPP,
// EPROTO or the like: a pending ICMP error surfaces with those.
bool SocketBroken(int errorNumber) { return errorNumber == EBADF || errorNumber == ENOTSOCK; }

// How long a queue emptied at the end of one echo may be trusted to hold
// nothing that matters at the next send. Within it even a flood of 8000-byte
// replies from other pingers (some 100,000 a second at most on loopback)
// queues a handful of them, far below what the socket's buffer holds; after
// a longer gap, such as a pause between echoes, the queue is drained first.
constexpr auto kQueueStaysEmptyFor = std::chrono::microseconds(100);

// Old traffic is read into a scrap byte: a datagram is dropped whole
// however little of it is copied.
constexpr int kMostPacketsDrained = 4096;

// One echo on one socket: send, then wait for its answer until the deadline.
class EchoExchange {
 public:
  EchoExchange(const IcmpSocket& socket, const EchoRequestKey& key,
               SteadyClock::time_point deadline, std::uint8_t* buffer, std::uint32_t scopeId = 0)
      : socket_(socket), key_(key), deadline_(deadline), buffer_(buffer), scopeId_(scopeId) {}

  // Empties both queues without blocking: what waits there answers earlier
  // echoes (or other programs' on a raw socket), and a queued ICMP error
  // would also fail the next send.
  void Drain() {
    pollfd watched{socket_.Descriptor(), POLLIN, 0};
    if (poll(&watched, 1, 0) <= 0) return;
    if (watched.revents & POLLNVAL) {
      brokenError_ = EBADF;
      return;
    }
    if (watched.revents & POLLIN) DrainQueue(MSG_DONTWAIT);
    if (watched.revents & POLLERR) {
      DrainQueue(MSG_ERRQUEUE | MSG_DONTWAIT);
      ClearPendingError();
    }
  }

  // The errno of a refused send, or 0.
  int Send() {
    std::uint8_t header[8] = {key_.ipv6 ? Icmp6Type::EchoRequest : IcmpType::EchoRequest,
                              0,
                              0,
                              0,
                              static_cast<std::uint8_t>(key_.identifier >> 8),
                              static_cast<std::uint8_t>(key_.identifier),
                              static_cast<std::uint8_t>(key_.sequence >> 8),
                              static_cast<std::uint8_t>(key_.sequence)};
    if (key_.payloadSum) {
      // A ping socket fills in the checksum itself; a raw socket sends what it is given.
      const std::uint16_t checksum =
          FoldChecksum(AddToChecksum(*key_.payloadSum, header, sizeof header));
      std::memcpy(header + 2, &checksum, sizeof checksum);
    }
    SocketAddress destination{};
    socklen_t destinationSize = sizeof destination.v4;
    if (key_.ipv6) {
      destination.v6.sin6_family = AF_INET6;
      std::memcpy(&destination.v6.sin6_addr, key_.target6.data(), key_.target6.size());
      destination.v6.sin6_scope_id = scopeId_;
      destinationSize = sizeof destination.v6;
    } else {
      destination.v4.sin_family = AF_INET;
      destination.v4.sin_addr.s_addr = key_.target;
    }
    // The payload goes out from where it lies: no copy per echo.
    iovec parts[2] = {
        {header, sizeof header},
        {const_cast<char*>(key_.payload.data()), static_cast<std::size_t>(key_.payload.size())}};
    msghdr message{};
    message.msg_name = &destination;
    message.msg_namelen = destinationSize;
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    for (;;) {
      sentAt_ = SteadyClock::now();
      offsetAtSend_ = WallMinusSteady();
      if (sendmsg(socket_.Descriptor(), &message, 0) >= 0) return 0;
      if (errno == EINTR) continue;
      if (SocketBroken(errno)) brokenError_ = errno;
      return errno;
    }
  }

  // The errno that showed the socket broken, or 0 while it works.
  int BrokenError() const { return brokenError_; }

  // The answer to the echo, or a timeout once the deadline has passed. The
  // wait sleeps in the event loop, so window events are handled meanwhile;
  // an answer that the kernel received before the deadline counts however
  // late it is read.
  EchoMatch Wait() {
    // On loopback the reply is usually queued before the send returns:
    // look once before going to sleep.
    if (const auto match = ReadPackets()) return *match;
    const int descriptor = socket_.Descriptor();
    for (;;) {
      const WaitEnd end = WaitUntilReadable(descriptor, deadline_);
      if (end == WaitEnd::Ended) {
        // The program is ending: the echo in flight is given up.
        abandoned_ = true;
        return Failure(IpStatus::ReqTimedOut);
      }
      if (socket_.Descriptor() != descriptor) {
        // A handler that ran during the wait closed the run's socket.
        abandoned_ = true;
        return Failure(IpStatus::GeneralFailure);
      }
      pollfd watched{descriptor, POLLIN, 0};
      const int ready = poll(&watched, 1, 0);
      if (ready < 0 && errno != EINTR) return Failure(StatusFromLocalError(errno));
      if (ready > 0) {
        if (watched.revents & POLLERR) {
          if (const auto match = ReadErrorQueue()) return *match;
        }
        if (watched.revents & POLLIN) {
          if (const auto match = ReadPackets()) return *match;
        }
        if (watched.revents & POLLNVAL) {
          brokenError_ = EBADF;
          return Failure(IpStatus::GeneralFailure);
        }
      }
      // Checked after every wake-up, so a stream of other packets cannot
      // stretch the wait.
      if (end == WaitEnd::Deadline || SteadyClock::now() >= deadline_)
        return Failure(IpStatus::ReqTimedOut);
    }
  }

  static EchoMatch Failure(std::int32_t status) {
    EchoMatch match;
    match.answers = true;
    match.status = status;
    return match;
  }

  // Whether the echo ended with its reply read in a batch that emptied the
  // receive queue, so the next echo has nothing old to drain before its send.
  bool EndedWithQueueEmpty() const { return endedWithQueueEmpty_ && !abandoned_; }

  // When the answer that ended the echo was received, on the steady clock;
  // unset for a timeout or a local failure.
  std::optional<SteadyClock::time_point> AnsweredAt() const { return answeredAt_; }
  SteadyClock::time_point SentAt() const { return sentAt_; }

 private:
  // Reads the ordinary receive queue a batch at a time; stops at our answer.
  // A batch that comes back short has read everything that was queued, the
  // rest of it included: old traffic is dropped in the same call.
  std::optional<EchoMatch> ReadPackets() {
    const bool raw = socket_.Kind() == IcmpSocketKind::Raw;
    for (;;) {
      SocketAddress sources[kReceiveSlots]{};
      iovec parts[kReceiveSlots];
      mmsghdr messages[kReceiveSlots]{};
      alignas(cmsghdr) std::uint8_t controls[kReceiveSlots][kStampControlBytes];
      for (unsigned slot = 0; slot < kReceiveSlots; ++slot) {
        parts[slot] = {buffer_ + slot * kReceiveBufferBytes, kReceiveBufferBytes};
        msghdr& message = messages[slot].msg_hdr;
        message.msg_name = &sources[slot];
        message.msg_namelen = sizeof sources[slot];
        message.msg_iov = &parts[slot];
        message.msg_iovlen = 1;
        message.msg_control = controls[slot];
        message.msg_controllen = kStampControlBytes;
      }
      const int received =
          recvmmsg(socket_.Descriptor(), messages, kReceiveSlots, MSG_DONTWAIT, nullptr);
      if (received < 0) {
        if (errno == EINTR) continue;
        if (SocketBroken(errno)) {
          brokenError_ = errno;
          return Failure(IpStatus::GeneralFailure);
        }
        // Anything else is either an empty queue or a pending ICMP error,
        // whose details wait in the error queue.
        return std::nullopt;
      }
      const bool batchShort = static_cast<unsigned>(received) < kReceiveSlots;
      const Stamper stamper(*this);
      for (int slot = 0; slot < received; ++slot) {
        const auto receivedAt = stamper.ReceivedAt(messages[slot].msg_hdr);
        // The queue holds datagrams in the order they came: this one and
        // every one after it came too late to answer the echo.
        if (receivedAt > deadline_) return Failure(IpStatus::ReqTimedOut);
        const std::span<const std::uint8_t> packet(buffer_ + slot * kReceiveBufferBytes,
                                                   messages[slot].msg_len);
        const bool truncated = (messages[slot].msg_hdr.msg_flags & MSG_TRUNC) != 0;
        const EchoMatch match =
            key_.ipv6 ? MatchIcmp6Message(packet, Ipv6Of(sources[slot].v6), truncated, key_)
            : raw     ? MatchIpPacket(packet, truncated, key_)
                      : MatchIcmpMessage(packet, sources[slot].v4.sin_addr.s_addr, truncated, key_);
        if (match.answers) {
          // A later datagram of the batch, already read, is old or foreign
          // traffic like any other: it is dropped with the batch.
          endedWithQueueEmpty_ = batchShort;
          answeredAt_ = receivedAt;
          return match;
        }
      }
      if (batchShort) return std::nullopt;
    }
  }

  // Drains the error queue; stops at an error that concerns our echo.
  std::optional<EchoMatch> ReadErrorQueue() {
    for (bool first = true;; first = false) {
      alignas(cmsghdr) std::uint8_t control[512];
      SocketAddress destination{};
      iovec part{buffer_, kReceiveBufferBytes};
      msghdr message{};
      message.msg_name = &destination;
      message.msg_namelen = sizeof destination;
      message.msg_iov = &part;
      message.msg_iovlen = 1;
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      const ssize_t received = recvmsg(socket_.Descriptor(), &message, MSG_ERRQUEUE | MSG_DONTWAIT);
      if (received < 0) {
        if (errno == EINTR) continue;
        if (first && NothingQueued(errno)) ClearPendingError();
        return std::nullopt;
      }
      const auto receivedAt = Stamper(*this).ReceivedAt(message);
      if (receivedAt > deadline_) return Failure(IpStatus::ReqTimedOut);
      QueuedError error;
      if (!ReadExtendedError(message, error)) continue;
      if (key_.ipv6) {
        if (message.msg_namelen >= sizeof destination.v6 && destination.v6.sin6_family == AF_INET6)
          error.destination6 = Ipv6Of(destination.v6);
      } else if (message.msg_namelen >= sizeof destination.v4) {
        error.destination = destination.v4.sin_addr.s_addr;
      }
      error.quoted = std::span<const std::uint8_t>(buffer_, static_cast<std::size_t>(received));
      const EchoMatch match =
          key_.ipv6 ? MatchQueuedError6(error, key_) : MatchQueuedError(error, key_);
      if (match.answers) {
        answeredAt_ = receivedAt;
        return match;
      }
    }
  }

  void DrainQueue(int flags) {
    for (int read = 0; read < kMostPacketsDrained; ++read) {
      std::uint8_t scrap;
      iovec part{&scrap, sizeof scrap};
      alignas(cmsghdr) std::uint8_t control[512];
      msghdr message{};
      message.msg_iov = &part;
      message.msg_iovlen = 1;
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      if (recvmsg(socket_.Descriptor(), &message, flags) >= 0) continue;
      if (NothingQueued(errno)) return;
      if (SocketBroken(errno)) {
        brokenError_ = errno;
        return;
      }
      // EINTR, or a pending ICMP error reported once ahead of the packets.
    }
  }

  // A pending socket error without a queued entry would keep poll()
  // reporting POLLERR; reading SO_ERROR clears it.
  void ClearPendingError() {
    int pending = 0;
    socklen_t size = sizeof pending;
    getsockopt(socket_.Descriptor(), SOL_SOCKET, SO_ERROR, &pending, &size);
  }

  // Turns the kernel's receive stamps of one batch into steady-clock times,
  // with the offset between the clocks taken as the batch is read.
  class Stamper {
   public:
    explicit Stamper(const EchoExchange& exchange)
        : offsetAtSend_(exchange.offsetAtSend_),
          readAt_(SteadyClock::now()),
          offset_(WallMinusSteady()) {}
    SteadyClock::time_point ReceivedAt(msghdr& message) const {
      return ReceivedOnSteadyClock(WallStampOf(message), offsetAtSend_, offset_, readAt_);
    }

   private:
    ClockOffset offsetAtSend_;
    SteadyClock::time_point readAt_;
    ClockOffset offset_;
  };

  const IcmpSocket& socket_;
  const EchoRequestKey& key_;
  const SteadyClock::time_point deadline_;
  std::uint8_t* const buffer_;
  const std::uint32_t scopeId_;  // the zone of a scoped IPv6 target
  int brokenError_ = 0;
  bool endedWithQueueEmpty_ = false;
  bool abandoned_ = false;
  SteadyClock::time_point sentAt_;
  std::chrono::nanoseconds offsetAtSend_{0};
  std::optional<SteadyClock::time_point> answeredAt_;
};

}  // namespace

IcmpEchoEngine::IcmpEchoEngine()
    : receiveBuffer_(
          std::make_unique_for_overwrite<std::uint8_t[]>(kReceiveSlots * kReceiveBufferBytes)),
      lookUp_(LookUpHostAddress) {}

IcmpEchoEngine::~IcmpEchoEngine() = default;

bool IcmpEchoEngine::SocketsInitialize() {
  // A new run opens its own socket at its first echo, in the namespace of
  // the thread that sends it.
  socket_.Close();
  const IcmpSocket probe = IcmpSocket::Open();
  // The reason of the last refusal, before anything else can change it.
  const int refused = probe.IsOpen() ? 0 : errno;
  kind_ = probe.Kind();
  socketsProblem_ = refused != 0 ? QString::fromLocal8Bit(std::strerror(refused)) : QString();
  return probe.IsOpen();
}

bool IcmpEchoEngine::SocketsCleanup() {
  socket_.Close();
  return true;
}

std::int32_t IcmpEchoEngine::SendEcho(const QString& address, const QByteArray& payload,
                                      EchoReply& reply, std::int32_t timeoutMs) {
  // A run sends every echo to the same text: it is parsed once.
  if (address != targetText_ || !target_) {
    target_ = ParseTargetAddress(address);
    targetText_ = address;
  }
  const std::optional<IpAddress> target = target_;
  if (!target) return IpStatus::BadAddress;

  const auto start = SteadyClock::now();
  // A run has one target, so one family; a socket of the other family is
  // left from an earlier run that was not cleaned up.
  if (socket_.IsOpen() && socket_.IsIpv6() != target->ipv6) socket_.Close();
  if (!socket_.IsOpen()) {
    identifier_ = SocketIdentifier();
    nextSequence.store(RandomBits(), std::memory_order_relaxed);
    socket_ = target->ipv6 ? IcmpSocket::OpenIpv6(kind_, identifier_)
                           : IcmpSocket::Open(kind_, identifier_);
    queueEmptied_ = false;
    if (kind_ == IcmpSocketKind::None) kind_ = socket_.Kind();
  }
  const bool opened = socket_.IsOpen();
  std::optional<SteadyClock::time_point> answeredAt;
  SteadyClock::time_point sentAt = start;
  EchoMatch outcome = EchoExchange::Failure(IpStatus::GeneralFailure);
  if (opened) {
    EchoRequestKey key;
    key.target = target->ipv4;
    key.ipv6 = target->ipv6;
    key.target6 = target->bytes;
    key.sequence = nextSequence.fetch_add(1, std::memory_order_relaxed);
    key.payload = QByteArrayView(payload);
    if (socket_.Kind() == IcmpSocketKind::Raw) {
      key.identifier = identifier_;
      // Summed once: for the request's checksum and again for the reply's.
      // The kernel owns ICMPv6 checksums, raw sockets included.
      if (!target->ipv6)
        key.payloadSum =
            AddToChecksum(0, payload.constData(), static_cast<std::size_t>(payload.size()));
      else
        key.checkChecksum = false;
    } else {
      key.checkIdentifier = false;
      key.checkChecksum = false;
    }
    const auto deadline = start + std::chrono::milliseconds(std::max(timeoutMs, 0));
    EchoExchange exchange(socket_, key, deadline, receiveBuffer_.get(), target->scopeId);
    // Right after an echo whose reply came in a batch that emptied the
    // queue, only the few packets of the moments since can wait there: they
    // are read and skipped with the reply's batch, which spares a system
    // call per echo when echoes follow each other back to back.
    if (!queueEmptied_ || start - queueEmptiedAt_ >= kQueueStaysEmptyFor) exchange.Drain();
    int sendError = exchange.BrokenError() != 0 ? exchange.BrokenError() : exchange.Send();
    if (sendError != 0 && exchange.BrokenError() == 0) {
      // An ICMP error for an earlier echo that came in after the drain fails
      // the next send once with its errno; a real refusal fails again.
      exchange.Drain();
      if (exchange.BrokenError() == 0) sendError = exchange.Send();
    }
    outcome =
        sendError != 0 ? EchoExchange::Failure(StatusFromLocalError(sendError)) : exchange.Wait();
    answeredAt = exchange.AnsweredAt();
    sentAt = exchange.SentAt();
    queueEmptied_ = sendError == 0 && exchange.EndedWithQueueEmpty();
    if (exchange.BrokenError() != 0) {
      // The run goes on: the next echo opens a new socket. A descriptor that
      // was closed under us may already be someone else's, so it is left alone.
      if (exchange.BrokenError() == EBADF)
        socket_.Forget();
      else
        socket_.Close();
    }
  }

  reply.Status = outcome.status;
  const auto end = SteadyClock::now();
  queueEmptiedAt_ = end;
  // An answer's round trip runs from its send to the kernel's receive stamp,
  // whatever the program did before it read it; anything else ends now.
  reply.RoundTripTime = !opened      ? 0
                        : answeredAt ? WholeMilliseconds(*answeredAt - sentAt)
                                     : WholeMilliseconds(end - start);
  reply.RoundTripMicros =
      !opened || !answeredAt
          ? 0
          : std::max<std::int64_t>(
                std::chrono::duration_cast<std::chrono::microseconds>(*answeredAt - sentAt).count(),
                0);
  reply.Address = outcome.from;
  if (target->ipv6) reply.Address6 = outcome.from6;
  const std::size_t echoed = std::min(outcome.data.size(), reply.Data.size());
  if (echoed > 0) std::memcpy(reply.Data.data(), outcome.data.data(), echoed);
  reply.DataSize = static_cast<std::uint16_t>(echoed);
  return outcome.status;
}

QString IcmpEchoEngine::ResolveHostAddress(const QString& host) {
  YieldEvents();
  if (WaitsEnded()) return {};
  // The resolver may take many seconds: it runs on a thread of its own while
  // the window goes on. The result is shared, as the program may end first.
  auto found = std::make_shared<QString>();
  if (!RunOffThread([found, lookUp = lookUp_, host] { *found = lookUp(host); })) return {};
  return *found;
}

void IcmpEchoEngine::SetHostLookup(HostLookupFunction lookUp) {
  lookUp_ = lookUp ? std::move(lookUp) : HostLookupFunction(LookUpHostAddress);
}

}  // namespace halvex
