// The raw-socket path as a normal user takes it: inside a namespace whose
// ping sockets are closed, the engine runs as nobody, in a program of its
// own, and gets its raw ICMP sockets from a copy of halvex-icmp that carries
// cap_net_raw (setcap, in a folder made for the test). The echoes, their
// data and the ICMP errors are those of the raw path; the program itself
// holds no capability. Without the capability on the helper, or without the
// helper, the run is refused as before, with the same reason.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <utility>

#include "net/NetNamespace.h"

namespace halvex {
namespace {

using test::NetNamespace;

// client (ping sockets closed) -- router 10.79.0.2, which answers for
// 10.79.8.0/24 with host unreachable.
struct HelperBed {
  static constexpr const char* kRouter = "10.79.0.2";
  static constexpr const char* kUnreachable = "10.79.8.1";
  NetNamespace client{QStringLiteral("helper")};
  NetNamespace router{QStringLiteral("router")};
  test::VethLink link = test::JoinByVeth(client, QStringLiteral("10.79.0.1/24"), router,
                                         QStringLiteral("10.79.0.2/24"));
  HelperBed() {
    client.AllowPingSockets(false);
    client.Ip({"route", "add", "default", "via", kRouter});
    router.MakeRouter();
    router.Ip({"route", "add", "unreachable", "10.79.8.0/24"});
  }
};

struct DriverRun {
  int status = -1;
  QStringList lines;
  QString errors;
};

class NetIcmpHelper : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString why = test::NetTestBedUnavailable();
    if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
    for (const char* tool : {"setcap", "setpriv"})
      if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
        GTEST_SKIP() << tool << " is not installed (scripts/install.sh)";
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no user nobody";
    uid_ = nobody->pw_uid;
    gid_ = nobody->pw_gid;
    ASSERT_TRUE(folder_.isValid());
    ASSERT_EQ(chmod(folder_.path().toLocal8Bit().constData(), 0755), 0);
    driver_ = folder_.filePath("halvex_helper_echo_driver");
    helper_ = folder_.filePath("halvex-icmp");
    for (const auto& [from, to] : {std::pair(QStringLiteral(HALVEX_HELPER_ECHO_DRIVER), driver_),
                                   std::pair(QStringLiteral(HALVEX_ICMP_HELPER), helper_)}) {
      ASSERT_TRUE(QFile::copy(from, to));
      ASSERT_EQ(chmod(to.toLocal8Bit().constData(), 0755), 0);
    }
  }

  void GiveHelperTheCapability() const {
    test::RunOrThrow(QStringLiteral("setcap"), {QStringLiteral("cap_net_raw+ep"), helper_});
  }

  // The driver as nobody inside `where`, with `helper` as its ICMP helper.
  DriverRun RunAsNobody(const NetNamespace& where, const QString& helper,
                        const QStringList& addresses) const {
    QProcess process;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder_.path());
    process.start(QStringLiteral("ip"), QStringList{"netns", "exec", where.Name(), "setpriv",
                                                    QStringLiteral("--reuid=%1").arg(uid_),
                                                    QStringLiteral("--regid=%1").arg(gid_),
                                                    "--clear-groups", driver_, helper, "1000"} +
                                            addresses);
    DriverRun run;
    if (!process.waitForFinished(60000)) {
      process.kill();
      process.waitForFinished(5000);
      run.errors = QStringLiteral("timed out");
      return run;
    }
    if (process.exitStatus() == QProcess::NormalExit) run.status = process.exitCode();
    run.lines =
        QString::fromLocal8Bit(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    run.errors = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
  }

  QTemporaryDir folder_;
  QString driver_, helper_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

TEST_F(NetIcmpHelper, ANormalUserPingsOverRawSocketsThatTheHelperOpens) {
  HelperBed bed;
  GiveHelperTheCapability();
  const DriverRun run = RunAsNobody(
      bed.client, helper_, {"127.0.0.1", "::1", HelperBed::kRouter, HelperBed::kUnreachable});
  ASSERT_EQ(run.status, 0) << run.errors.toStdString();
  const QStringList expected = {
      "initialize 1 ",
      "echo 127.0.0.1 56 status 0 from 127.0.0.1 data same",
      "echo 127.0.0.1 8000 status 0 from 127.0.0.1 data same",
      "echo ::1 56 status 0 from ::1 data same",
      "echo ::1 8000 status 0 from ::1 data same",
      "echo 10.79.0.2 56 status 0 from 10.79.0.2 data same",
      "echo 10.79.0.2 8000 status 0 from 10.79.0.2 data same",
      // The router's ICMP error, read from the raw socket's error queue
      // (the kernel may hold back a second error to the same peer).
      "echo 10.79.8.1 56 status 11003 from 10.79.0.2 data none",
  };
  ASSERT_GE(run.lines.size(), expected.size() + 2) << run.lines.join('\n').toStdString();
  for (qsizetype i = 0; i < expected.size(); ++i)
    EXPECT_EQ(run.lines[i].toStdString(), expected[i].toStdString());
  // The program that pinged held no capability at any time it could show.
  EXPECT_EQ(run.lines.last().toStdString(), "capabilities 0000000000000000 0000000000000000");
}

TEST_F(NetIcmpHelper, WithoutTheCapabilityOrTheHelperTheRunIsRefusedAsBefore) {
  HelperBed bed;
  struct Case {
    const char* name;
    QString helper;
  };
  const Case cases[] = {
      {"the helper without cap_net_raw", helper_},
      {"no helper at its path", folder_.filePath("missing/halvex-icmp")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DriverRun run = RunAsNobody(bed.client, c.helper, {"127.0.0.1", "::1"});
    ASSERT_EQ(run.status, 0) << run.errors.toStdString();
    EXPECT_EQ(run.lines.join('\n').toStdString(),
              "initialize 0 Operation not permitted\n"
              "echo 127.0.0.1 56 status 11050 from 0.0.0.0 data none\n"
              "echo 127.0.0.1 8000 status 11050 from 0.0.0.0 data none\n"
              "echo ::1 56 status 11050 from :: data none\n"
              "echo ::1 8000 status 11050 from :: data none\n"
              "capabilities 0000000000000000 0000000000000000");
  }
}

}  // namespace
}  // namespace halvex
