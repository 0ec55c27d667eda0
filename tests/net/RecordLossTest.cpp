// The log as evidence, tried as a careless normal user would: the log file
// is made read-only during a real outage and writable again afterwards.
// Every record must arrive, whole and in order, once the file is writable
// again (the retry comes every second; the time taken is recorded, not
// judged, since a busy machine may stretch it), and nothing may be lost on
// Exit. Root ignores
// permissions, so the window runs as a user the test creates, inside the
// client namespace, in a process of its own (the driven window).
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "NetNamespace.h"
#include "support/Polling.h"

namespace halvex {
namespace {

using test::ReadAll;
using test::WaitFor;

constexpr const char* kUser = "hvxrecordloss";

// A system user without a home or a login, made for this test and removed
// after it (kept when it was there before).
class TestUser {
 public:
  TestUser() {
    existed_ = getpwnam(kUser) != nullptr;
    if (!existed_)
      test::RunOrThrow("useradd", {"--system", "--no-create-home", "--user-group", "--shell",
                                   "/usr/sbin/nologin", kUser});
    const passwd* entry = getpwnam(kUser);
    if (!entry) throw test::NetSetupError("user not found after useradd");
    uid = entry->pw_uid;
    gid = entry->pw_gid;
  }
  ~TestUser() {
    if (!existed_) test::RunProgram("userdel", {kUser});
  }
  uid_t uid = 0;
  gid_t gid = 0;

 private:
  bool existed_ = false;
};

TEST(RecordLoss, ReadOnlyLogDuringAnOutageLosesNothingAsANormalUser) {
  const QString why = test::NetTestBedUnavailable();
  if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
  if (test::RunProgram("setpriv", {"--version"}).exitCode != 0) GTEST_SKIP() << "no setpriv";

  test::ClientHostBed bed;
  bed.client.AllowPingSockets(true);  // the normal user has no raw sockets
  TestUser user;

  // The driven window and its folders, reachable and owned by the user.
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  ASSERT_EQ(chmod(temp.path().toLocal8Bit().constData(), 0755), 0);
  const QString driver = temp.filePath("halvex_window_driver");
  ASSERT_TRUE(QFile::copy(HALVEX_WINDOW_DRIVER, driver));
  ASSERT_EQ(chmod(driver.toLocal8Bit().constData(), 0755), 0);
  const QString work = temp.filePath("work");
  const QString home = temp.filePath("home");
  for (const QString& folder : {work, home}) {
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_EQ(chown(folder.toLocal8Bit().constData(), user.uid, user.gid), 0);
  }
  const QString log = work + "/HalvexLog.txt";

  QProcess window;
  QProcessEnvironment environment;
  environment.insert("PATH", "/usr/bin:/bin");
  environment.insert("HOME", home);
  environment.insert("XDG_STATE_HOME", home + "/state");
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("LC_ALL", "C");
  window.setProcessEnvironment(environment);
  window.setWorkingDirectory(work);
  window.start("ip", {"netns", "exec", bed.client.Name(), "setpriv",
                      QStringLiteral("--reuid=%1").arg(user.uid),
                      QStringLiteral("--regid=%1").arg(user.gid), "--clear-groups", driver});
  ASSERT_TRUE(window.waitForStarted(10000));
  auto killWindow = qScopeGuard([&] {
    if (window.state() != QProcess::NotRunning) {
      window.kill();
      window.waitForFinished(5000);
    }
  });
  ASSERT_TRUE(
      WaitFor([&] { return window.canReadLine() || window.state() != QProcess::Running; }, 15000));
  ASSERT_EQ(window.readLine().trimmed(), "ready") << window.readAllStandardError().toStdString();

  // An echo every 50 ms with a 200 ms timeout, to the host across the link.
  window.write("focus TimeOut\ntype 200\nfocus DelayCount\ntype 5\nfocus IPList\ntype ");
  window.write(test::ClientHostBed::kHostAddress);
  window.write("\nkey Return\n");
  ASSERT_TRUE(WaitFor([&] { return ReadAll(log).contains("Last Halvex was Started"); }, 10000))
      << window.readAllStandardError().toStdString();
  struct stat status {};
  ASSERT_EQ(stat(log.toLocal8Bit().constData(), &status), 0);
  EXPECT_EQ(status.st_uid, user.uid);  // written by the user, not by root

  const QByteArray path = log.toLocal8Bit();
  QTest::qWait(500);
  ASSERT_EQ(chmod(path.constData(), 0444), 0);
  QTest::qWait(200);
  bed.SetHostSideUp(false);  // the outage: echoes go unanswered
  QTest::qWait(2000);
  bed.SetHostSideUp(true);
  QTest::qWait(1500);  // answered again: the recovery record is held back too
  EXPECT_FALSE(ReadAll(log).contains("Error # ")) << "the file was read-only";

  ASSERT_EQ(chmod(path.constData(), 0644), 0);
  QElapsedTimer sinceWritable;
  sinceWritable.start();
  const QRegularExpression recovered(
      "Ping was OK at: \\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\r\n");
  // A generous bound only, so that a record that never comes fails here.
  const bool arrived =
      WaitFor([&] { return recovered.match(QString::fromLatin1(ReadAll(log))).hasMatch(); }, 30000);
  RecordProperty("records_arrived_after_ms", static_cast<int>(sinceWritable.elapsed()));
  EXPECT_TRUE(arrived) << "the waiting records never reached the log";

  window.write("click StopPing\n");
  ASSERT_TRUE(WaitFor([&] { return ReadAll(log).contains("Last Halvex was Stopped"); }, 10000));
  window.write("click ExitButton\n");
  ASSERT_TRUE(window.waitForFinished(10000));
  EXPECT_EQ(window.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(window.exitCode(), 0);
  const QByteArray errors = window.readAllStandardError();
  EXPECT_FALSE(errors.contains("halvex:")) << errors.toStdString();  // no rescue needed
  EXPECT_FALSE(QDir(home + "/state/halvex").exists());

  // Header, error-start, recovery, footer: each once, in this order.
  const QString text = QString::fromLatin1(ReadAll(log));
  EXPECT_EQ(text.count("Last Halvex was Started"), 1);
  EXPECT_EQ(text.count("Error # "), 1) << text.toStdString();
  EXPECT_EQ(text.count("Ping was OK at: "), 1);
  EXPECT_EQ(text.count("Last Halvex was Stopped"), 1);
  const QRegularExpression story(
      "^\r\n\\*{111}\r\nLast Halvex was Started at [^\r]*\r\nPing to : "
      "'10\\.77\\.0\\.2'[^\r]*\r\n\r\n"
      // The status depends on how the kernel sees the dead link.
      " \r\nError # \\d+   \\[ [^\r]* \\]\r\n"
      "           Error was started at: \\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\r\n"
      "                 Ping was OK at: \\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\r\n"
      "(Too many errors !!!  There were  \\d+  continuous Errors      !{14}\r\n)?"
      " \r\n \r\nLast Halvex was Stopped at [^\r]*\r\nPing to : '10\\.77\\.0\\.2'[^\r]*\r\n"
      "Statistics:     Total: [^\r]*\r\n"
      "(!!! There were too many continuous Errors  -  Please check the LogFile\r\n)?"
      "\\*{111}\r\n\r\n$");
  EXPECT_TRUE(story.match(text).hasMatch()) << text.toStdString();
}

}  // namespace
}  // namespace halvex
