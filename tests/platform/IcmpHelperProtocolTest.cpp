// halvex-icmp, the one program that may carry cap_net_raw: how strictly it
// reads what it is asked, the answer that carries the sockets over a real
// Unix socket pair, the dropping of every capability, and where the
// programs find their helpers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/HelperProgram.h"
#include "platform/IcmpHelperProtocol.h"

namespace halvex {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A descriptor closed when it goes out of scope.
struct Descriptor {
  int value = -1;
  Descriptor() = default;
  explicit Descriptor(int v) : value(v) {}
  Descriptor(Descriptor&& other) noexcept : value(std::exchange(other.value, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      if (value >= 0) ::close(value);
      value = std::exchange(other.value, -1);
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  ~Descriptor() {
    if (value >= 0) ::close(value);
  }
};

struct Pair {
  Descriptor caller, helper;
};

Pair SocketPair(int type) {
  int ends[2];
  if (socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, ends) != 0) return {};
  return {Descriptor(ends[0]), Descriptor(ends[1])};
}

bool IsCloseOnExec(int descriptor) { return (fcntl(descriptor, F_GETFD) & FD_CLOEXEC) != 0; }

// Whether two descriptors refer to the same open file.
bool SameFile(int a, int b) {
  struct stat first {
  }, second{};
  return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// --- The arguments, read strictly.

TEST(IcmpHelperArguments, OnlyOneOrTwoDistinctFamilyWordsAreTaken) {
  using Families = std::vector<IcmpFamily>;
  struct Case {
    std::vector<const char*> words;  // after the program's name
    std::optional<Families> read;
  };
  const Case cases[] = {
      {{"ipv4"}, Families{IcmpFamily::Ipv4}},
      {{"ipv6"}, Families{IcmpFamily::Ipv6}},
      {{"ipv4", "ipv6"}, Families{IcmpFamily::Ipv4, IcmpFamily::Ipv6}},
      {{"ipv6", "ipv4"}, Families{IcmpFamily::Ipv6, IcmpFamily::Ipv4}},
      {{}, std::nullopt},
      {{"ipv4", "ipv4"}, std::nullopt},
      {{"ipv4", "ipv6", "ipv4"}, std::nullopt},
      {{"ipv4", "ipv6", "ipv6"}, std::nullopt},
      {{"IPv4"}, std::nullopt},
      {{"ipv4 "}, std::nullopt},
      {{" ipv4"}, std::nullopt},
      {{"ipv"}, std::nullopt},
      {{"ipv46"}, std::nullopt},
      {{"inet"}, std::nullopt},
      {{""}, std::nullopt},
      {{"--help"}, std::nullopt},
      {{"ipv4", "raw"}, std::nullopt},
      {{"ipv4", ""}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"halvex-icmp"};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    std::string shown;
    for (const char* word : c.words) shown += std::string("\"") + word + "\" ";
    SCOPED_TRACE(shown);
    EXPECT_EQ(ReadIcmpHelperArguments(static_cast<int>(argv.size()), argv.data()), c.read);
  }
  // No argument vector at all, or a hole in it.
  EXPECT_EQ(ReadIcmpHelperArguments(0, nullptr), std::nullopt);
  const char* hole[] = {"halvex-icmp", nullptr};
  EXPECT_EQ(ReadIcmpHelperArguments(2, hole), std::nullopt);
}

TEST(IcmpHelperArguments, TheChannelIsAUnixSeqpacketSocketAndNothingElse) {
  Pair seqpacket = SocketPair(SOCK_SEQPACKET);
  Pair stream = SocketPair(SOCK_STREAM);
  Pair datagram = SocketPair(SOCK_DGRAM);
  Descriptor udp(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  int pipeEnds[2];
  ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
  Descriptor pipeRead(pipeEnds[0]), pipeWrite(pipeEnds[1]);
  Descriptor file(open("/dev/null", O_RDONLY | O_CLOEXEC));
  EXPECT_TRUE(IsIcmpHelperChannel(seqpacket.helper.value));
  EXPECT_FALSE(IsIcmpHelperChannel(stream.helper.value));
  EXPECT_FALSE(IsIcmpHelperChannel(datagram.helper.value));
  EXPECT_FALSE(IsIcmpHelperChannel(udp.value));
  EXPECT_FALSE(IsIcmpHelperChannel(pipeRead.value));
  EXPECT_FALSE(IsIcmpHelperChannel(file.value));
  EXPECT_FALSE(IsIcmpHelperChannel(-1));
  EXPECT_FALSE(IsIcmpHelperChannel(1'000'000));
}

// --- The real program: anything but a right request is refused before a
// socket is opened, with status 2, a line on standard error and nothing
// on the channel.

struct HelperRun {
  int status = -1;  // exit status, -1 when it did not exit normally
  std::string standardError;
};

// Runs the built helper with `words` after its name, `channel` at descriptor
// 3 (none there when -1) and no environment.
HelperRun RunBuiltHelper(const std::vector<std::string>& words, int channel) {
  HelperRun run;
  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, errorPipe[1], STDERR_FILENO);
  if (channel >= 0) {
    posix_spawn_file_actions_adddup2(&actions, channel, kIcmpHelperChannel);
    posix_spawn_file_actions_addclosefrom_np(&actions, kIcmpHelperChannel + 1);
  } else {
    posix_spawn_file_actions_addclosefrom_np(&actions, kIcmpHelperChannel);
  }
  std::vector<char*> argv{const_cast<char*>("halvex-icmp")};
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  char* environment[] = {nullptr};
  pid_t child = -1;
  const int failed =
      posix_spawn(&child, HALVEX_ICMP_HELPER, &actions, nullptr, argv.data(), environment);
  posix_spawn_file_actions_destroy(&actions);
  ::close(errorPipe[1]);
  if (failed == 0) {
    char buffer[512];
    ssize_t size;
    while ((size = read(errorPipe[0], buffer, sizeof buffer)) > 0)
      run.standardError.append(buffer, static_cast<std::size_t>(size));
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  }
  ::close(errorPipe[0]);
  return run;
}

TEST(IcmpHelperProgram, RefusesWrongArgumentsAndChannelsBeforeOpeningAnything) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    int channelType;  // the kind of Unix socket at descriptor 3; 0 none, -1 a plain file
  };
  const Case cases[] = {
      {"no family", {}, SOCK_SEQPACKET},
      {"a family twice", {"ipv4", "ipv4"}, SOCK_SEQPACKET},
      {"three words", {"ipv4", "ipv6", "ipv4"}, SOCK_SEQPACKET},
      {"an unknown word", {"ipv4", "packet"}, SOCK_SEQPACKET},
      {"an option", {"--help"}, SOCK_SEQPACKET},
      {"no descriptor 3", {"ipv4"}, 0},
      {"a file at descriptor 3", {"ipv4"}, -1},
      {"a stream socket at descriptor 3", {"ipv4"}, SOCK_STREAM},
      {"a datagram socket at descriptor 3", {"ipv6"}, SOCK_DGRAM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pair pair;
    Descriptor file;
    int channel = -1;
    if (c.channelType > 0) {
      pair = SocketPair(c.channelType);
      ASSERT_GE(pair.helper.value, 0);
      channel = pair.helper.value;
    } else if (c.channelType < 0) {
      file = Descriptor(open("/dev/null", O_RDWR | O_CLOEXEC));
      channel = file.value;
    }
    const HelperRun run = RunBuiltHelper(c.words, channel);
    EXPECT_EQ(run.status, kIcmpHelperRefused);
    EXPECT_NE(run.standardError.find("halvex-icmp: started by halvex only"), std::string::npos)
        << run.standardError;
    if (pair.caller.value >= 0) {
      // The helper has exited: its end is closed, and nothing was sent
      // (an end of stream, or for datagrams an empty queue).
      pair.helper = Descriptor();
      char byte;
      const ssize_t got = recv(pair.caller.value, &byte, 1, MSG_DONTWAIT);
      if (got < 0) EXPECT_EQ(errno, EAGAIN);
      EXPECT_LE(got, 0);
    }
  }
}

TEST(IcmpHelperProgram, AnswersWithRawSocketsAsRootAndWithTheRefusalOtherwise) {
  Pair pair = SocketPair(SOCK_SEQPACKET);
  ASSERT_GE(pair.helper.value, 0);
  const HelperRun run = RunBuiltHelper({"ipv6", "ipv4"}, pair.helper.value);
  EXPECT_EQ(run.status, kIcmpHelperAnswered) << run.standardError;
  EXPECT_EQ(run.standardError, "");
  pair.helper = Descriptor();
  const auto answer = ReceiveIcmpHelperAnswer(pair.caller.value, 2, 1000);
  ASSERT_TRUE(answer.has_value());
  ASSERT_EQ(answer->size(), 2u);
  const int expectedDomains[] = {AF_INET6, AF_INET};
  const int expectedProtocols[] = {IPPROTO_ICMPV6, IPPROTO_ICMP};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const IcmpHelperSocket& socket = (*answer)[i];
    if (geteuid() != 0) {
      // Without cap_net_raw on the file the kernel refuses, and says so.
      EXPECT_EQ(socket.error, EPERM);
      EXPECT_EQ(socket.descriptor, -1);
      continue;
    }
    ASSERT_EQ(socket.error, 0);
    ASSERT_GE(socket.descriptor, 0);
    Descriptor owned(socket.descriptor);
    int domain = 0, type = 0, protocol = 0;
    socklen_t size = sizeof(int);
    ASSERT_EQ(getsockopt(owned.value, SOL_SOCKET, SO_DOMAIN, &domain, &size), 0);
    ASSERT_EQ(getsockopt(owned.value, SOL_SOCKET, SO_TYPE, &type, &size), 0);
    ASSERT_EQ(getsockopt(owned.value, SOL_SOCKET, SO_PROTOCOL, &protocol, &size), 0);
    EXPECT_EQ(domain, expectedDomains[i]);
    EXPECT_EQ(type, SOCK_RAW);
    EXPECT_EQ(protocol, expectedProtocols[i]);
    EXPECT_TRUE(IsCloseOnExec(owned.value));
  }
}

// --- The answer over a real socket pair.

TEST(IcmpHelperAnswer, CarriesTheDescriptorsAndTheRefusalsInTheOrderAsked) {
  Pair pair = SocketPair(SOCK_SEQPACKET);
  Descriptor first(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  Descriptor second(socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  ASSERT_GE(first.value, 0);
  ASSERT_GE(second.value, 0);
  struct Case {
    const char* name;
    std::vector<IcmpHelperSocket> sent;
  };
  const Case cases[] = {
      {"one socket", {{0, first.value}}},
      {"two sockets", {{0, second.value}, {0, first.value}}},
      {"one refused", {{EPERM, -1}}},
      {"a refusal before a socket", {{EAFNOSUPPORT, -1}, {0, second.value}}},
      {"a socket before a refusal", {{0, first.value}, {EACCES, -1}}},
      {"both refused", {{EPERM, -1}, {EPERM, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(SendIcmpHelperAnswer(pair.helper.value, c.sent));
    const auto answer = ReceiveIcmpHelperAnswer(pair.caller.value, c.sent.size(), 1000);
    ASSERT_TRUE(answer.has_value());
    ASSERT_EQ(answer->size(), c.sent.size());
    for (std::size_t i = 0; i < c.sent.size(); ++i) {
      const IcmpHelperSocket& got = (*answer)[i];
      EXPECT_EQ(got.error, c.sent[i].error);
      if (c.sent[i].error != 0) {
        EXPECT_EQ(got.descriptor, -1);
        continue;
      }
      Descriptor owned(got.descriptor);
      ASSERT_GE(owned.value, 0);
      EXPECT_NE(owned.value, c.sent[i].descriptor);  // a new descriptor of this process
      EXPECT_TRUE(SameFile(owned.value, c.sent[i].descriptor));
      EXPECT_TRUE(IsCloseOnExec(owned.value));
    }
  }
}

// Counts the descriptors this process has open.
int OpenDescriptors() {
  return static_cast<int>(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size());
}

TEST(IcmpHelperAnswer, AnythingButAWellFormedAnswerIsRefusedAndLeavesNoDescriptorOpen) {
  Descriptor socketToSend(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  ASSERT_GE(socketToSend.value, 0);
  // Sends `numbers` with `descriptors` attached, as a wrong helper might.
  const auto sendRaw = [](int channel, std::vector<std::int32_t> numbers,
                          std::vector<int> descriptors) {
    iovec part{numbers.data(), numbers.size() * sizeof(std::int32_t)};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(4 * sizeof(int))]{};
    if (!descriptors.empty()) {
      message.msg_control = control;
      message.msg_controllen = CMSG_SPACE(descriptors.size() * sizeof(int));
      cmsghdr* rights = CMSG_FIRSTHDR(&message);
      rights->cmsg_level = SOL_SOCKET;
      rights->cmsg_type = SCM_RIGHTS;
      rights->cmsg_len = CMSG_LEN(descriptors.size() * sizeof(int));
      std::memcpy(CMSG_DATA(rights), descriptors.data(), descriptors.size() * sizeof(int));
    }
    return sendmsg(channel, &message, MSG_NOSIGNAL) >= 0;
  };
  const int s = socketToSend.value;
  struct Case {
    const char* name;
    std::size_t asked;
    std::vector<std::int32_t> numbers;
    std::vector<int> descriptors;
  };
  const Case cases[] = {
      {"fewer numbers than families", 2, {0}, {s}},
      {"more numbers than families", 1, {0, 0}, {s, s}},
      {"an opened socket without its descriptor", 1, {0}, {}},
      {"a descriptor more than opened", 1, {EPERM}, {s}},
      {"two descriptors for one socket", 1, {0}, {s, s}},
      {"a negative errno", 1, {-1}, {}},
      {"an empty message", 1, {}, {}},
      {"three families asked", 3, {0, 0, 0}, {s, s, s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pair pair = SocketPair(SOCK_SEQPACKET);
    const int before = OpenDescriptors();
    ASSERT_TRUE(sendRaw(pair.helper.value, c.numbers, c.descriptors));
    EXPECT_FALSE(ReceiveIcmpHelperAnswer(pair.caller.value, c.asked, 1000).has_value());
    EXPECT_EQ(OpenDescriptors(), before) << "a received descriptor was left open";
  }
}

TEST(IcmpHelperAnswer, NoAnswerEndsAtTheWaitOrWhenTheHelperIsGone) {
  Pair pair = SocketPair(SOCK_SEQPACKET);
  const auto start = SteadyClock::now();
  EXPECT_FALSE(ReceiveIcmpHelperAnswer(pair.caller.value, 1, 200).has_value());
  const auto waited = SteadyClock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(190));
  EXPECT_LT(waited, std::chrono::seconds(5));
  pair.helper = Descriptor();  // the helper ended without answering
  const auto closedAt = SteadyClock::now();
  EXPECT_FALSE(ReceiveIcmpHelperAnswer(pair.caller.value, 1, 10000).has_value());
  EXPECT_LT(SteadyClock::now() - closedAt, std::chrono::seconds(5));
}

// --- Every capability dropped, in a child of this process (as root it
// starts with them all).

// The value of a "Cap...:" line of /proc/self/status, without allocating.
unsigned long long CapabilityLine(const char* name) {
  char status[8192];
  const int file = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (file < 0) return ~0ull;
  const ssize_t size = read(file, status, sizeof status - 1);
  ::close(file);
  if (size <= 0) return ~0ull;
  status[size] = '\0';
  const char* line = std::strstr(status, name);
  if (line == nullptr) return ~0ull;
  return std::strtoull(line + std::strlen(name), nullptr, 16);
}

TEST(IcmpHelperCapabilities, DropEveryCapabilityLeavesNoSetWithAnything) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // 10 + which check failed; 0 when all are empty.
    const bool hadSome = CapabilityLine("CapEff:\t") != 0;
    if (!DropEveryCapability()) _exit(10);
    const char* lines[] = {"CapEff:\t", "CapPrm:\t", "CapInh:\t", "CapAmb:\t"};
    for (int i = 0; i < 4; ++i)
      if (CapabilityLine(lines[i]) != 0) _exit(11 + i);
    _exit(hadSome ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (geteuid() == 0)
    EXPECT_EQ(WEXITSTATUS(status), 0) << "root's child had capabilities and dropped them all";
  else
    EXPECT_EQ(WEXITSTATUS(status), 1) << "a user's child had none and has none";
}

// --- Where the helpers are looked for.

TEST(HelperProgramLookup, BesideTheProgramOnlyInItsBuildFolderAndNeverWhenElevated) {
  const std::string build = "/home/dev/halvex/build";
  const std::string installed = "/usr/libexec/halvex";
  struct Case {
    const char* name;
    HelperPlace place;
    std::string expected;
  };
  const Case cases[] = {
      {"the build folder", {build, false}, build + "/halvex-icmp"},
      {"the build folder, started with raised rights", {build, true}, installed + "/halvex-icmp"},
      {"installed", {"/usr/bin", false}, installed + "/halvex-icmp"},
      {"a hard link in a user's folder", {"/home/eve/bin", false}, installed + "/halvex-icmp"},
      {"a hard link, with rights", {"/home/eve/bin", true}, installed + "/halvex-icmp"},
      {"a folder named like the build folder, longer",
       {build + "x", false},
       installed + "/halvex-icmp"},
      {"a folder inside the build folder", {build + "/tests", false}, installed + "/halvex-icmp"},
      {"the program's folder unknown", {"", false}, installed + "/halvex-icmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HelperProgramFor("halvex-icmp", c.place, build, installed), c.expected);
  }
  EXPECT_EQ(HelperProgramFor("halvex-headless", {"/usr/bin", false}, "", installed),
            installed + "/halvex-headless");
}

TEST(HelperProgramLookup, ThisTestProgramIsOutsideTheBuildFolderAndRunsTheInstalledOnes) {
  const HelperPlace place = ThisProgramPlace();
  EXPECT_EQ(place.programFolder,
            QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath().toStdString());
  EXPECT_FALSE(place.elevated);
  EXPECT_EQ(HelperProgramPath("halvex-icmp"), InstalledHelperFolder() + "/halvex-icmp");
  EXPECT_TRUE(InstalledHelperFolder().starts_with("/"));
  EXPECT_TRUE(InstalledHelperFolder().ends_with("/libexec/halvex"));
}

}  // namespace
}  // namespace halvex
