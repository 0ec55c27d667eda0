#include "net/EchoResponder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <future>

#include "echo/IcmpChecksum.h"

namespace halvex::test {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kIcmpFilterOption = 1;  // ICMP_FILTER at level SOL_RAW

int OpenRawSocket(const char* boundAddress) {
  const int descriptor = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (descriptor < 0) throw NetSetupError(std::string("raw socket: ") + std::strerror(errno));
  const std::uint32_t blocked = ~(1u << 8);  // let in echo requests only
  setsockopt(descriptor, SOL_RAW, kIcmpFilterOption, &blocked, sizeof blocked);
  if (boundAddress != nullptr) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = inet_addr(boundAddress);
    if (bind(descriptor, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
      close(descriptor);
      throw NetSetupError(std::string("bind raw socket: ") + std::strerror(errno));
    }
  }
  return descriptor;
}

void SetChecksum(Bytes& icmp) {
  icmp[2] = icmp[3] = 0;
  const std::uint16_t checksum = FoldChecksum(AddToChecksum(0, icmp.data(), icmp.size()));
  std::memcpy(icmp.data() + 2, &checksum, 2);
}

void AddToField(Bytes& bytes, std::size_t offset, int amount) {
  const auto value =
      static_cast<std::uint16_t>(((bytes[offset] << 8) | bytes[offset + 1]) + amount);
  bytes[offset] = static_cast<std::uint8_t>(value >> 8);
  bytes[offset + 1] = static_cast<std::uint8_t>(value);
}

// The answer for one action to `request` (a whole IPv4 packet).
Bytes Answer(const ResponderAction& action, const Bytes& request) {
  const std::size_t headerLength = static_cast<std::size_t>(request[0] & 0x0F) * 4;
  const Bytes echo(request.begin() + static_cast<std::ptrdiff_t>(headerLength), request.end());
  if (action.kind < ResponderAction::Error) {
    Bytes reply = echo;
    reply[0] = 0;  // echo reply
    switch (action.kind) {
      case ResponderAction::ReplyOtherData:
        reply.back() ^= 0x01;
        break;
      case ResponderAction::ReplyOtherSequence:
        AddToField(reply, 6, 1);
        break;
      case ResponderAction::ReplyOtherIdentifier:
        AddToField(reply, 4, 1);
        break;
      default:
        break;
    }
    SetChecksum(reply);
    if (action.kind == ResponderAction::ReplyBadChecksum) AddToField(reply, 2, 1);
    return reply;
  }
  // An ICMP error quotes the IP header and the first 8 bytes of the request.
  Bytes quoted(request.begin(), request.begin() + static_cast<std::ptrdiff_t>(headerLength + 8));
  if (action.kind == ResponderAction::ErrorQuotingOtherSequence)
    AddToField(quoted, headerLength + 6, 1);
  if (action.kind == ResponderAction::ErrorQuotingOtherDestination) quoted[19] ^= 0x40;
  Bytes error = {action.icmpType, action.icmpCode, 0, 0, 0, 0, 0, 0};
  if (action.icmpType == 3 && action.icmpCode == 4) {
    error[6] = 0x04;  // next-hop MTU 1224, as a router would say
    error[7] = 0xC8;
  }
  error.insert(error.end(), quoted.begin(), quoted.end());
  SetChecksum(error);
  return error;
}

}  // namespace

EchoResponder::EchoResponder(const NetNamespace& host, const QString& interface,
                             const QString& secondAddress,
                             std::vector<std::vector<ResponderAction>> script)
    : script_(std::move(script)) {
  host.Sysctl(QStringLiteral("net.ipv4.icmp_echo_ignore_all"), QStringLiteral("1"));
  host.Ip({QStringLiteral("addr"), QStringLiteral("add"), secondAddress, QStringLiteral("dev"),
           interface});
  const QByteArray other = secondAddress.section(QLatin1Char('/'), 0, 0).toLatin1();
  std::promise<void> ready;
  std::future<void> opened = ready.get_future();
  thread_ = std::make_unique<ThreadInside>(host, [this, other, &ready](std::stop_token stop) {
    int mainSocket = -1;
    int otherSocket = -1;
    try {
      mainSocket = OpenRawSocket(nullptr);
      otherSocket = OpenRawSocket(other.constData());
    } catch (...) {
      if (mainSocket >= 0) close(mainSocket);
      ready.set_exception(std::current_exception());
      return;
    }
    ready.set_value();
    Serve(stop, mainSocket, otherSocket);
    close(mainSocket);
    close(otherSocket);
  });
  if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    thread_->Join();  // it could not even enter the namespace
    throw NetSetupError("echo responder did not start: " + thread_->Failure());
  }
  opened.get();  // rethrows a failure to open its sockets
}

EchoResponder::~EchoResponder() { Stop(); }

void EchoResponder::Stop() {
  if (!thread_) return;
  thread_->Join();
  std::lock_guard lock(mutex_);
  if (failure_.empty()) failure_ = thread_->Failure();
}

std::string EchoResponder::Failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

std::vector<SeenRequest> EchoResponder::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void EchoResponder::Serve(std::stop_token stop, int mainSocket, int otherSocket) {
  std::size_t served = 0;
  Bytes buffer(70000);
  while (!stop.stop_requested()) {
    pollfd watched{mainSocket, POLLIN, 0};
    if (poll(&watched, 1, 20) <= 0) continue;
    sockaddr_in requester{};
    socklen_t requesterSize = sizeof requester;
    const ssize_t received = recvfrom(mainSocket, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr*>(&requester), &requesterSize);
    if (received < 28) continue;
    const Bytes request(buffer.begin(), buffer.begin() + received);
    const std::size_t headerLength = static_cast<std::size_t>(request[0] & 0x0F) * 4;
    if (request.size() < headerLength + 8 || request[headerLength] != 8) continue;
    {
      std::lock_guard lock(mutex_);
      SeenRequest seen;
      seen.identifier =
          static_cast<std::uint16_t>((request[headerLength + 4] << 8) | request[headerLength + 5]);
      seen.sequence =
          static_cast<std::uint16_t>((request[headerLength + 6] << 8) | request[headerLength + 7]);
      seen.source = requester.sin_addr.s_addr;
      seen.dataSize = static_cast<int>(request.size() - headerLength - 8);
      requests_.push_back(seen);
    }
    if (served >= script_.size()) continue;
    for (const ResponderAction& action : script_[served]) {
      if (action.delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(action.delayMs));
      const Bytes answer = Answer(action, request);
      const int socket =
          action.kind == ResponderAction::ReplyFromOtherAddress ? otherSocket : mainSocket;
      if (sendto(socket, answer.data(), answer.size(), 0,
                 reinterpret_cast<const sockaddr*>(&requester), sizeof requester) < 0) {
        std::lock_guard lock(mutex_);
        failure_ = std::string("responder sendto: ") + std::strerror(errno);
      }
    }
    ++served;
  }
}

}  // namespace halvex::test
