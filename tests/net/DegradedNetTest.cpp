// Degraded spells on a real network: the real program (halvex --headless)
// in a client namespace pings a host namespace of the test's own, with a
// window of 10 s so that a spell takes seconds rather than minutes.
// - Loss: the host's firewall drops a tenth of the echo requests at random
//   (iptables' statistic match) for 30 s: one loss spell of about that
//   length, with about that loss, on standard error.
// - Latency: the host's kernel answers no echo (icmp_echo_ignore_all); a
//   responder of the test's own answers after a delay it is told. One echo
//   of 300 ms among echoes of 2 ms makes no spell; 25 s of 300 ms make one.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "NetNamespace.h"
#include "echo/IcmpChecksum.h"

namespace halvex {
namespace {

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// halvex --headless inside a namespace, its standard error in a file;
// SIGTERM (then a kill) when the test leaves.
class HeadlessInside {
 public:
  HeadlessInside(const test::NetNamespace& where, const QStringList& arguments,
                 const QString& output) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "JOURNAL_STREAM"})
      environment.remove(QString::fromLatin1(name));
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setStandardOutputFile(output);
    process_.start(QStringLiteral("ip"),
                   QStringList{QStringLiteral("netns"), QStringLiteral("exec"), where.Name(),
                               QStringLiteral(HALVEX_PROGRAM), QStringLiteral("--headless")} +
                       arguments);
    started_ = process_.waitForStarted(10000);
  }
  ~HeadlessInside() { Stop(); }
  bool IsStarted() const { return started_; }
  int Stop() {
    if (process_.state() != QProcess::NotRunning) {
      ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
      if (!process_.waitForFinished(20000)) {
        process_.kill();
        process_.waitForFinished(5000);
      }
    }
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
  }

 private:
  QProcess process_;
  bool started_ = false;
};

QStringList Matching(const QByteArray& text, const char* start) {
  QStringList lines;
  for (const QByteArray& line : text.split('\n'))
    if (line.startsWith(QByteArray("halvex: ") + start)) lines.append(QString::fromLatin1(line));
  return lines;
}

// "Degraded until: <stamp>  since <stamp> (N s, kind): S sent, F failed (P%), ..."
struct EndLine {
  bool read = false;
  int seconds = 0;
  QString kind;
  int sent = 0, failed = 0;
  double lossPct = 0;
  double medianMs = 0;
  QDateTime began;
};

EndLine ReadEndLine(const QString& line) {
  static const QRegularExpression pattern(QStringLiteral(
      "since (\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d) \\((\\d+) s, (\\w+)\\): (\\d+) sent, "
      "(\\d+) failed \\(([\\d.]+)%\\)(?:, round trip median ([\\d.]+) ms)?"));
  const QRegularExpressionMatch m = pattern.match(line);
  EndLine end;
  if (!m.hasMatch()) return end;
  end.read = true;
  end.began = QDateTime::fromString(m.captured(1), QStringLiteral("dd/MM/yy HH:mm:ss")).addYears(100);
  end.seconds = m.captured(2).toInt();
  end.kind = m.captured(3);
  end.sent = m.captured(4).toInt();
  end.failed = m.captured(5).toInt();
  end.lossPct = m.captured(6).toDouble();
  end.medianMs = m.captured(7).toDouble();
  return end;
}

void Iptables(const test::NetNamespace& where, const QStringList& arguments) {
  test::RunOrThrow(QStringLiteral("ip"),
                   QStringList{QStringLiteral("netns"), QStringLiteral("exec"), where.Name(),
                               QStringLiteral("iptables")} +
                       arguments);
}

TEST(NetDegraded, ATenthOfTheEchoesDroppedFor30sIsOneLossSpell) {
  const QString why = test::NetTestBedUnavailable();
  if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
  test::ClientHostBed bed;
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  const QString output = work.filePath("run.err");
  // Twenty echoes a second: a window of 10 s holds about 200.
  HeadlessInside run(bed.client,
                     {"--host", test::ClientHostBed::kHostAddress, "--interval", "5", "--timeout",
                      "200", "--size", "56", "--no-history", "--log", work.filePath("run.log"),
                      "--degraded-window", "10"},
                     output);
  ASSERT_TRUE(run.IsStarted());
  const auto context = qScopeGuard([&] {
    if (::testing::Test::HasFailure()) std::fprintf(stderr, "--- run:\n%s", ReadFile(output).constData());
  });
  // A whole window without loss first.
  QTest::qWait(12000);
  const QStringList drop = {"INPUT", "-p", "icmp", "--icmp-type", "echo-request", "-m",
                            "statistic", "--mode", "random", "--probability", "0.10", "-j", "DROP"};
  const QDateTime dropFrom = QDateTime::currentDateTime();
  Iptables(bed.host, QStringList{"-A"} + drop);
  QTest::qWait(30000);
  Iptables(bed.host, QStringList{"-D"} + drop);
  const QDateTime dropTo = QDateTime::currentDateTime();
  // The spell ends once a whole window has passed below the threshold.
  QTest::qWait(16000);
  EXPECT_EQ(run.Stop(), 0);

  const QByteArray printed = ReadFile(output);
  const QStringList began = Matching(printed, "Degraded from: ");
  const QStringList ended = Matching(printed, "Degraded until: ");
  ASSERT_EQ(began.size(), 1) << printed.toStdString();
  ASSERT_EQ(ended.size(), 1) << printed.toStdString();
  EXPECT_TRUE(began[0].contains(QStringLiteral("of echoes lost in the last 10 s"))) << began[0].toStdString();
  const EndLine end = ReadEndLine(ended[0]);
  ASSERT_TRUE(end.read) << ended[0].toStdString();
  EXPECT_EQ(end.kind, "loss");
  // It began once the window held 5% lost (about 5 s in) and ended when the
  // window held less again (about 5 s after the last drop).
  EXPECT_GE(end.began.secsTo(dropTo), 20) << ended[0].toStdString();
  EXPECT_GE(dropFrom.secsTo(end.began), -1) << ended[0].toStdString();
  EXPECT_GE(end.seconds, 20) << ended[0].toStdString();
  EXPECT_LE(end.seconds, 42) << ended[0].toStdString();
  // About a tenth lost while dropping, none in the spell's last seconds
  // (the window still held the drops): 8% expected, 1.4% either side.
  EXPECT_GE(end.lossPct, 3.0) << ended[0].toStdString();
  EXPECT_LE(end.lossPct, 16.0) << ended[0].toStdString();
  EXPECT_GT(end.sent, 200) << ended[0].toStdString();
  std::printf("loss spell: %s\n", ended[0].toLocal8Bit().constData());
}

// Answers echo requests from a raw socket in the host namespace after the
// delay it is set to; `slowOnce` makes the next answer take 300 ms.
class DelayedResponder {
 public:
  explicit DelayedResponder(const test::NetNamespace& host) {
    host.Sysctl(QStringLiteral("net.ipv4.icmp_echo_ignore_all"), QStringLiteral("1"));
    std::atomic<int> opened{0};
    thread_ = std::make_unique<test::ThreadInside>(host, [this, &opened](std::stop_token stop) {
      const int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
      opened = fd >= 0 ? 1 : -1;
      if (fd < 0) return;
      Serve(stop, fd);
      close(fd);
    });
    while (opened == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (opened < 0) throw test::NetSetupError("raw socket for the responder failed");
  }
  std::atomic<int> delayMs{2};
  std::atomic<bool> slowOnce{false};
  std::atomic<int> answered{0};

 private:
  void Serve(const std::stop_token& stop, int fd) {
    std::vector<std::uint8_t> buffer(70000);
    while (!stop.stop_requested()) {
      pollfd watched{fd, POLLIN, 0};
      if (poll(&watched, 1, 20) <= 0) continue;
      sockaddr_in from{};
      socklen_t fromSize = sizeof from;
      const ssize_t got = recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &fromSize);
      if (got < 28) continue;
      const std::size_t header = static_cast<std::size_t>(buffer[0] & 0x0F) * 4;
      if (static_cast<std::size_t>(got) < header + 8 || buffer[header] != 8) continue;
      std::vector<std::uint8_t> reply(buffer.begin() + static_cast<std::ptrdiff_t>(header),
                                      buffer.begin() + got);
      reply[0] = 0;  // echo reply
      reply[2] = reply[3] = 0;
      const std::uint16_t sum = FoldChecksum(AddToChecksum(0, reply.data(), reply.size()));
      std::memcpy(reply.data() + 2, &sum, 2);
      const int delay = slowOnce.exchange(false) ? 300 : delayMs.load();
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&from),
             sizeof from);
      ++answered;
    }
  }
  std::unique_ptr<test::ThreadInside> thread_;
};

TEST(NetDegraded, RoundTripsRisingFrom2To300msAreALatencySpellAndOneSlowEchoIsNot) {
  const QString why = test::NetTestBedUnavailable();
  if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
  test::ClientHostBed bed;
  DelayedResponder responder(bed.host);
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  const QString output = work.filePath("run.err");
  HeadlessInside run(bed.client,
                     {"--host", test::ClientHostBed::kHostAddress, "--interval", "10", "--timeout",
                      "1000", "--size", "56", "--no-history", "--log", work.filePath("run.log"),
                      "--degraded-window", "10", "--degraded-rtt", "150"},
                     output);
  ASSERT_TRUE(run.IsStarted());
  const auto context = qScopeGuard([&] {
    if (::testing::Test::HasFailure()) std::fprintf(stderr, "--- run:\n%s", ReadFile(output).constData());
  });
  // Once a whole window is judged, one echo of 300 ms among those of 2 ms.
  QTest::qWait(11000);
  responder.slowOnce = true;
  QTest::qWait(9000);
  EXPECT_TRUE(Matching(ReadFile(output), "Degraded").isEmpty()) << ReadFile(output).toStdString();
  EXPECT_FALSE(responder.slowOnce);  // it was answered slowly
  // 300 ms for 25 s, then 2 ms again.
  const QDateTime slowFrom = QDateTime::currentDateTime();
  responder.delayMs = 300;
  QTest::qWait(25000);
  responder.delayMs = 2;
  QTest::qWait(14000);
  EXPECT_EQ(run.Stop(), 0);
  EXPECT_GT(responder.answered, 200);

  const QByteArray printed = ReadFile(output);
  const QStringList began = Matching(printed, "Degraded from: ");
  const QStringList ended = Matching(printed, "Degraded until: ");
  ASSERT_EQ(began.size(), 1) << printed.toStdString();
  ASSERT_EQ(ended.size(), 1) << printed.toStdString();
  EXPECT_TRUE(began[0].contains(QStringLiteral("(limit 150 ms)"))) << began[0].toStdString();
  const EndLine end = ReadEndLine(ended[0]);
  ASSERT_TRUE(end.read) << ended[0].toStdString();
  EXPECT_EQ(end.kind, "latency");
  EXPECT_EQ(end.failed, 0);
  // The window's median passes 150 ms once more than half of its echoes
  // are slow: about 8 s in; the spell lasts until about 2 s after.
  EXPECT_GE(slowFrom.secsTo(end.began), 2) << ended[0].toStdString();
  EXPECT_GE(end.seconds, 10) << ended[0].toStdString();
  EXPECT_LE(end.seconds, 27) << ended[0].toStdString();
  EXPECT_GE(end.medianMs, 290) << ended[0].toStdString();
  std::printf("latency spell: %s\n", ended[0].toLocal8Bit().constData());
}

}  // namespace
}  // namespace halvex
