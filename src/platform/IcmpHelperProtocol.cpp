#include "platform/IcmpHelperProtocol.h"

#include <linux/capability.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace halvex {

namespace {

constexpr std::size_t kMostFamilies = 2;

// Room for the answer's descriptors.
constexpr std::size_t kRightsSpace = CMSG_SPACE(kMostFamilies * sizeof(int));

void CloseAll(const std::vector<int>& descriptors) {
  for (const int descriptor : descriptors) ::close(descriptor);
}

}  // namespace

const char* IcmpFamilyWord(IcmpFamily family) {
  return family == IcmpFamily::Ipv4 ? "ipv4" : "ipv6";
}

std::optional<std::vector<IcmpFamily>> ReadIcmpHelperArguments(int argc, const char* const* argv) {
  if (argc < 2 || static_cast<std::size_t>(argc) > 1 + kMostFamilies || argv == nullptr)
    return std::nullopt;
  std::vector<IcmpFamily> families;
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == nullptr) return std::nullopt;
    std::optional<IcmpFamily> family;
    for (const IcmpFamily known : {IcmpFamily::Ipv4, IcmpFamily::Ipv6})
      if (std::strcmp(argv[i], IcmpFamilyWord(known)) == 0) family = known;
    if (!family) return std::nullopt;
    for (const IcmpFamily seen : families)
      if (seen == *family) return std::nullopt;
    families.push_back(*family);
  }
  return families;
}

bool IsIcmpHelperChannel(int descriptor) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0 || !S_ISSOCK(status.st_mode)) return false;
  int value = 0;
  socklen_t size = sizeof value;
  if (getsockopt(descriptor, SOL_SOCKET, SO_DOMAIN, &value, &size) != 0 || value != AF_UNIX)
    return false;
  size = sizeof value;
  return getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &value, &size) == 0 && value == SOCK_SEQPACKET;
}

int OpenRawIcmpSocket(IcmpFamily family) {
  return family == IcmpFamily::Ipv4 ? socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP)
                                    : socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6);
}

bool DropEveryCapability() {
  // glibc has no wrapper for capget and capset; libcap would be a
  // dependency of the one program that must stay smallest.
  if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
    return false;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3]{};
  if (syscall(SYS_capset, &header, none) != 0) return false;
  __user_cap_data_struct held[_LINUX_CAPABILITY_U32S_3]{};
  if (syscall(SYS_capget, &header, held) != 0) return false;
  for (const auto& word : held)
    if (word.effective != 0 || word.permitted != 0 || word.inheritable != 0) return false;
  return true;
}

bool SendIcmpHelperAnswer(int channel, std::span<const IcmpHelperSocket> sockets) {
  if (sockets.empty() || sockets.size() > kMostFamilies) return false;
  std::int32_t errors[kMostFamilies]{};
  int descriptors[kMostFamilies]{};
  std::size_t opened = 0;
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    errors[i] = sockets[i].error;
    if (sockets[i].error == 0) {
      if (sockets[i].descriptor < 0) return false;
      descriptors[opened++] = sockets[i].descriptor;
    }
  }
  iovec part{errors, sockets.size() * sizeof(std::int32_t)};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) unsigned char control[kRightsSpace]{};
  if (opened > 0) {
    message.msg_control = control;
    message.msg_controllen = CMSG_SPACE(opened * sizeof(int));
    cmsghdr* rights = CMSG_FIRSTHDR(&message);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(opened * sizeof(int));
    std::memcpy(CMSG_DATA(rights), descriptors, opened * sizeof(int));
  }
  for (;;) {
    const ssize_t sent = sendmsg(channel, &message, MSG_NOSIGNAL);
    if (sent == static_cast<ssize_t>(part.iov_len)) return true;
    if (sent < 0 && errno == EINTR) continue;
    return false;
  }
}

std::optional<std::vector<IcmpHelperSocket>> ReceiveIcmpHelperAnswer(int channel,
                                                                     std::size_t families,
                                                                     int timeoutMs) {
  if (families == 0 || families > kMostFamilies) return std::nullopt;
  pollfd watched{channel, POLLIN, 0};
  int ready;
  do ready = poll(&watched, 1, timeoutMs);
  while (ready < 0 && errno == EINTR);
  if (ready <= 0 || !(watched.revents & POLLIN)) return std::nullopt;

  // Room for one number more than a right answer holds: a longer message shows.
  std::int32_t errors[kMostFamilies + 1]{};
  iovec part{errors, sizeof errors};
  alignas(cmsghdr) unsigned char control[kRightsSpace + CMSG_SPACE(sizeof(int))]{};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t received;
  do received = recvmsg(channel, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
  while (received < 0 && errno == EINTR);
  if (received < 0) return std::nullopt;

  std::vector<int> descriptors;
  if (message.msg_controllen > 0) {
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
      if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
      const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < count; ++i) {
        int descriptor;
        std::memcpy(&descriptor, CMSG_DATA(header) + i * sizeof(int), sizeof descriptor);
        descriptors.push_back(descriptor);
      }
    }
  }
  const bool whole = (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0 &&
                     received == static_cast<ssize_t>(families * sizeof(std::int32_t));
  std::vector<IcmpHelperSocket> sockets;
  std::size_t next = 0;
  for (std::size_t i = 0; whole && i < families; ++i) {
    IcmpHelperSocket socket;
    socket.error = errors[i];
    if (socket.error < 0) break;
    if (socket.error == 0) {
      if (next >= descriptors.size()) break;
      socket.descriptor = descriptors[next++];
    }
    sockets.push_back(socket);
  }
  if (sockets.size() != families || next != descriptors.size()) {
    CloseAll(descriptors);
    return std::nullopt;
  }
  return sockets;
}

}  // namespace halvex
