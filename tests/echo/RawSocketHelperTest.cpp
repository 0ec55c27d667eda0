// Raw ICMP sockets from the helper: started only where this process may not
// open one itself, its sockets used as the engine's own, and a helper that
// fails leaving the refusal that the user is told.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <stdexcept>
#include <thread>

#include "echo/IcmpSocket.h"
#include "echo/RawSocketHelper.h"

namespace halvex {
namespace {

// Clears CAP_NET_RAW from this thread's effective set: root acting like a
// user who may not open raw sockets (capabilities are per thread). A helper
// that this thread starts still runs as root, with every capability.
void DropNetRawOnThisThread() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) throw std::runtime_error("capget failed");
  data[CAP_NET_RAW / 32].effective &= ~(1u << (CAP_NET_RAW % 32));
  if (syscall(SYS_capset, &header, data) != 0) throw std::runtime_error("capset failed");
}

// Runs `function` on a thread of its own that may not open raw sockets.
template <class Function>
auto WithoutRawRight(Function function) {
  decltype(function()) result{};
  std::thread worker([&] {
    if (geteuid() == 0) DropNetRawOnThisThread();
    result = function();
  });
  worker.join();
  return result;
}

struct Opened {
  int descriptor = -1;
  int error = 0;
  int directError = 0;  // of this thread's own attempt
};

Opened OpenThroughHelper(IcmpFamily family) {
  Opened opened;
  const int direct = OpenRawIcmpSocket(family);
  if (direct >= 0)
    ::close(direct);
  else
    opened.directError = errno;
  errno = 0;
  opened.descriptor = OpenRawIcmpDescriptor(family);
  opened.error = errno;
  return opened;
}

int SocketOption(int descriptor, int option) {
  int value = -1;
  socklen_t size = sizeof value;
  getsockopt(descriptor, SOL_SOCKET, option, &value, &size);
  return value;
}

// A helper that only leaves a mark that it ran, and answers nothing.
QString MarkingHelper(const QTemporaryDir& folder) {
  const QString script = folder.filePath("marking-helper");
  QFile file(script);
  if (!file.open(QIODevice::WriteOnly)) return {};
  file.write(("#!/bin/sh\necho ran > '" + folder.filePath("ran") + "'\n").toLocal8Bit());
  file.close();
  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup |
                      QFile::ExeOther | QFile::ReadGroup | QFile::ReadOther);
  return script;
}

bool NoChildLeft() { return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }

class RawSocketHelper : public ::testing::Test {
 protected:
  void TearDown() override { SetIcmpHelperProgram(std::nullopt); }
};

TEST_F(RawSocketHelper, IsNotStartedWhereThisProcessOpensRawSocketsItself) {
  if (geteuid() != 0) GTEST_SKIP() << "only root opens raw sockets itself here";
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  SetIcmpHelperProgram(MarkingHelper(folder).toStdString());
  for (const IcmpFamily family : {IcmpFamily::Ipv4, IcmpFamily::Ipv6}) {
    const int descriptor = OpenRawIcmpDescriptor(family);
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(SocketOption(descriptor, SO_TYPE), SOCK_RAW);
    ::close(descriptor);
  }
  EXPECT_FALSE(QFile::exists(folder.filePath("ran")));
}

TEST_F(RawSocketHelper, OpensTheSocketsThatThisProcessMayNot) {
  if (geteuid() != 0)
    GTEST_SKIP() << "the built helper holds no capability: only a helper run by root opens one";
  SetIcmpHelperProgram(std::string(HALVEX_ICMP_HELPER));
  struct Case {
    IcmpFamily family;
    int domain, protocol;
  };
  for (const Case c : {Case{IcmpFamily::Ipv4, AF_INET, IPPROTO_ICMP},
                       Case{IcmpFamily::Ipv6, AF_INET6, IPPROTO_ICMPV6}}) {
    SCOPED_TRACE(IcmpFamilyWord(c.family));
    const Opened opened = WithoutRawRight([&] { return OpenThroughHelper(c.family); });
    EXPECT_EQ(opened.directError, EPERM) << "the thread itself may not open one";
    ASSERT_GE(opened.descriptor, 0) << std::strerror(opened.error);
    EXPECT_EQ(SocketOption(opened.descriptor, SO_DOMAIN), c.domain);
    EXPECT_EQ(SocketOption(opened.descriptor, SO_TYPE), SOCK_RAW);
    EXPECT_EQ(SocketOption(opened.descriptor, SO_PROTOCOL), c.protocol);
    ::close(opened.descriptor);
  }
  EXPECT_TRUE(NoChildLeft()) << "the helper was not waited for";
}

TEST_F(RawSocketHelper, TheEnginesSocketsTakeTheirOptionsOnAHandedOverSocket) {
  if (geteuid() != 0) GTEST_SKIP() << "only a helper run by root opens raw sockets here";
  SetIcmpHelperProgram(std::string(HALVEX_ICMP_HELPER));
  // The filters and the error queue are set by this process, which has no
  // right to raw sockets: none of them needs one.
  const auto kinds = WithoutRawRight([] {
    const IcmpSocket v4 = IcmpSocket::Open(IcmpSocketKind::Raw, 0x1234);
    const IcmpSocket v6 = IcmpSocket::OpenIpv6(IcmpSocketKind::Raw, 0x1234);
    return std::pair(v4.IsOpen() ? v4.Kind() : IcmpSocketKind::None,
                     v6.IsOpen() ? v6.Kind() : IcmpSocketKind::None);
  });
  EXPECT_EQ(kinds.first, IcmpSocketKind::Raw);
  EXPECT_EQ(kinds.second, IcmpSocketKind::Raw);
}

TEST_F(RawSocketHelper, AHelperThatFailsLeavesTheRefusalOfThisProcess) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString marking = MarkingHelper(folder);
  const QString notProgram = folder.filePath("not-a-program");
  {
    QFile file(notProgram);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("echo ran\n");
  }
  struct Case {
    const char* name;
    std::string program;
    bool runs;  // the program is started
  };
  const Case cases[] = {
      {"no helper", "", false},
      {"a helper that is not there", folder.filePath("missing").toStdString(), false},
      {"a helper that answers nothing", marking.toStdString(), true},
      {"a file that is not a program", notProgram.toStdString(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(folder.filePath("ran"));
    SetIcmpHelperProgram(c.program);
    const Opened opened = WithoutRawRight([] { return OpenThroughHelper(IcmpFamily::Ipv4); });
    EXPECT_EQ(opened.descriptor, -1);
    EXPECT_EQ(opened.directError, EPERM);
    EXPECT_EQ(opened.error, EPERM) << std::strerror(opened.error);
    EXPECT_EQ(QFile::exists(folder.filePath("ran")), c.runs);
  }
  EXPECT_TRUE(NoChildLeft());
}

}  // namespace
}  // namespace halvex
