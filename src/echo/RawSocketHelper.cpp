#include "echo/RawSocketHelper.h"

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/HelperProgram.h"

namespace halvex {

namespace {

// The helper answers within milliseconds; a helper that hangs is killed.
constexpr int kAnswerWaitMs = 5000;

std::mutex programLock;
std::optional<std::string> testProgram;

// The socket is the kind asked for (a program at the helper's path that
// answers with something else is not believed).
bool IsRawIcmpSocket(int descriptor, IcmpFamily family) {
  int domain = 0, type = 0, protocol = 0;
  socklen_t size = sizeof domain;
  if (getsockopt(descriptor, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0) return false;
  size = sizeof type;
  if (getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &size) != 0) return false;
  size = sizeof protocol;
  if (getsockopt(descriptor, SOL_SOCKET, SO_PROTOCOL, &protocol, &size) != 0) return false;
  return type == SOCK_RAW &&
         (family == IcmpFamily::Ipv4 ? domain == AF_INET && protocol == IPPROTO_ICMP
                                     : domain == AF_INET6 && protocol == IPPROTO_ICMPV6);
}

// Starts `program` with the helper's end of the pair at its channel, its
// signals as a new program has them, no other descriptor of this process
// above the channel, and no environment. -1 and errno when it cannot start.
pid_t StartHelper(const std::string& program, std::span<const IcmpFamily> families, int helperEnd) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  int failed = posix_spawn_file_actions_adddup2(&actions, helperEnd, kIcmpHelperChannel);
  if (failed == 0)
    failed = posix_spawn_file_actions_addclosefrom_np(&actions, kIcmpHelperChannel + 1);
  if (failed == 0) failed = posix_spawnattr_setsigmask(&attributes, &none);
  if (failed == 0) failed = posix_spawnattr_setsigdefault(&attributes, &all);
  if (failed == 0)
    failed = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t child = -1;
  if (failed == 0) {
    std::vector<char*> arguments{const_cast<char*>(kIcmpHelperName)};
    for (const IcmpFamily family : families)
      arguments.push_back(const_cast<char*>(IcmpFamilyWord(family)));
    arguments.push_back(nullptr);
    char* environment[] = {nullptr};
    failed =
        posix_spawn(&child, program.c_str(), &actions, &attributes, arguments.data(), environment);
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    errno = failed;
    return -1;
  }
  return child;
}

void Reap(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::string IcmpHelperProgram() {
  {
    const std::lock_guard lock(programLock);
    if (testProgram) return *testProgram;
  }
  return HelperProgramPath(kIcmpHelperName);
}

void SetIcmpHelperProgram(std::optional<std::string> program) {
  const std::lock_guard lock(programLock);
  testProgram = std::move(program);
}

std::optional<std::vector<IcmpHelperSocket>> RunIcmpHelper(const std::string& program,
                                                           std::span<const IcmpFamily> families) {
  if (program.empty() || families.empty()) return std::nullopt;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return std::nullopt;
  const pid_t child = StartHelper(program, families, pair[1]);
  ::close(pair[1]);
  if (child < 0) {
    ::close(pair[0]);
    return std::nullopt;
  }
  auto answer = ReceiveIcmpHelperAnswer(pair[0], families.size(), kAnswerWaitMs);
  ::close(pair[0]);
  if (!answer) kill(child, SIGKILL);
  Reap(child);
  if (!answer) return std::nullopt;
  for (std::size_t i = 0; i < answer->size(); ++i) {
    const int descriptor = (*answer)[i].descriptor;
    if (descriptor >= 0 && !IsRawIcmpSocket(descriptor, families[i])) {
      for (const IcmpHelperSocket& socket : *answer)
        if (socket.descriptor >= 0) ::close(socket.descriptor);
      return std::nullopt;
    }
  }
  return answer;
}

int OpenRawIcmpDescriptor(IcmpFamily family) {
  const int direct = OpenRawIcmpSocket(family);
  if (direct >= 0) return direct;
  const int refused = errno;
  // Raw sockets need a right that this process lacks: the helper may hold it.
  if (refused == EPERM || refused == EACCES) {
    const IcmpFamily wanted[] = {family};
    const auto answer = RunIcmpHelper(IcmpHelperProgram(), wanted);
    if (answer && answer->front().error == 0) return answer->front().descriptor;
  }
  // What the user is told is why this process could not open one.
  errno = refused;
  return -1;
}

}  // namespace halvex
