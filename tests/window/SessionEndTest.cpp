// SIGTERM, SIGHUP and SIGINT end the program as a close of its window does:
// during a run exactly one footer is written, and the exit status is 0.
// The real program is started for the idle case; a run needs typing, so the
// driven window (same window, same signal wiring) is used for that.
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "gtest/gtest.h"
#include "support/Polling.h"

namespace halvex::test {
namespace {

struct SignalCase {
  int number;
  const char* name;
};
const SignalCase kSignals[] = {{SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}};

quint64 Bit(int signalNumber) { return 1ull << (signalNumber - 1); }
constexpr quint64 kAllThree =
    (1ull << (SIGTERM - 1)) | (1ull << (SIGHUP - 1)) | (1ull << (SIGINT - 1));

// One signal mask of /proc/<pid>/status ("SigCgt", "SigIgn"), or 0.
quint64 SignalMask(qint64 pid, const QByteArray& field) {
  const QByteArray status = ReadAll(QStringLiteral("/proc/%1/status").arg(pid));
  for (const QByteArray& line : status.split('\n')) {
    if (!line.startsWith(field + ':')) continue;
    bool ok = false;
    const quint64 mask = line.mid(field.size() + 1).trimmed().toULongLong(&ok, 16);
    return ok ? mask : 0;
  }
  return 0;
}

// True once the process catches all the `wanted` signals (its handlers are
// in place), read from the SigCgt mask in /proc.
bool WaitForHandlers(qint64 pid, int timeoutMs, quint64 wanted = kAllThree) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < timeoutMs) {
    if ((SignalMask(pid, "SigCgt") & wanted) == wanted) return true;
    QTest::qWait(20);
  }
  return false;
}

class SessionEnd : public ::testing::TestWithParam<SignalCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder.path());
  }
  void TearDown() override {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished(5000);
    }
  }
  QString LogPath() const { return folder.filePath("HalvexLog.txt"); }

  QTemporaryDir folder;
  QProcess process;
};

TEST_P(SessionEnd, IdleProgramJustEndsWithStatusZero) {
  process.start(HALVEX_PROGRAM, {});
  ASSERT_TRUE(process.waitForStarted(10000));
  EXPECT_TRUE(WaitForHandlers(process.processId(), 10000));
  ASSERT_EQ(kill(static_cast<pid_t>(process.processId()), GetParam().number), 0);
  ASSERT_TRUE(process.waitForFinished(10000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << GetParam().name;
  EXPECT_EQ(process.exitCode(), 0);
  EXPECT_FALSE(QFile::exists(LogPath()));  // nothing was running: nothing logged
}

TEST_P(SessionEnd, DuringARunOneFooterAndStatusZero) {
  process.start(HALVEX_WINDOW_DRIVER, {});
  ASSERT_TRUE(process.waitForStarted(10000));
  ASSERT_TRUE(WaitFor([&] { return process.canReadLine() || process.state() != QProcess::Running; },
                      10000));
  ASSERT_EQ(process.readLine().trimmed(), "ready");
  // One echo every 100 ms to this machine's own loopback.
  process.write("focus DelayCount\ntype 10\nfocus IPList\ntype 127.0.0.1\nkey Return\n");
  ASSERT_TRUE(
      WaitFor([&] { return ReadAll(LogPath()).contains("Last Halvex was Started"); }, 10000))
      << process.readAllStandardError().toStdString();
  QTest::qWait(300);  // a few echoes in
  ASSERT_EQ(process.state(), QProcess::Running);
  ASSERT_EQ(kill(static_cast<pid_t>(process.processId()), GetParam().number), 0);
  ASSERT_TRUE(process.waitForFinished(10000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << GetParam().name;
  EXPECT_EQ(process.exitCode(), 0);

  const QByteArray log = ReadAll(LogPath());
  EXPECT_EQ(log.count("Last Halvex was Started"), 1);
  EXPECT_EQ(log.count("Last Halvex was Stopped"), 1) << log.toStdString();
  EXPECT_EQ(log.count("Statistics:     Total: "), 1);
  EXPECT_TRUE(log.endsWith(QByteArray(111, '*') + "\r\n\r\n"));
  EXPECT_TRUE(log.contains("Ping to : '127.0.0.1'    IP Address :127.0.0.1"));
}

// Started with the signal ignored, as "nohup halvex &" ignores SIGHUP and a
// script's background job SIGINT: the program leaves it ignored and lives
// on when it comes, and still ends on the other two.
TEST_P(SessionEnd, ASignalIgnoredAtStartStaysIgnored) {
  const int ignored = GetParam().number;
  process.setChildProcessModifier([ignored] { signal(ignored, SIG_IGN); });
  process.start(HALVEX_PROGRAM, {});
  ASSERT_TRUE(process.waitForStarted(10000));
  const qint64 pid = process.processId();
  ASSERT_TRUE(WaitForHandlers(pid, 10000, kAllThree & ~Bit(ignored)));
  EXPECT_EQ(SignalMask(pid, "SigCgt") & Bit(ignored), 0u) << "a handler was put over the ignore";
  EXPECT_NE(SignalMask(pid, "SigIgn") & Bit(ignored), 0u);

  ASSERT_EQ(kill(static_cast<pid_t>(pid), ignored), 0);
  EXPECT_FALSE(process.waitForFinished(500)) << GetParam().name << " ended the program";
  ASSERT_EQ(process.state(), QProcess::Running);

  const int other = ignored == SIGTERM ? SIGHUP : SIGTERM;
  ASSERT_EQ(kill(static_cast<pid_t>(pid), other), 0);
  ASSERT_TRUE(process.waitForFinished(10000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, SessionEnd, ::testing::ValuesIn(kSignals),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halvex::test
