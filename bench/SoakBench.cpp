// Soak: the real main window pings 127.0.0.1 until a million echoes (or the
// count given) have been answered or failed, while its resident memory and
// open descriptors are sampled. A leak per echo, however small, shows as a
// last RSS well above the first; a socket or file left open per echo shows
// in the descriptor counts.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "BenchReport.h"
#include "WindowRun.h"
#include "window/HalvexMain.h"
#include "echo/IcmpEchoEngine.h"

namespace {

using halvex::bench::PrintFigure;

// Resident set size in KiB, from the second field of /proc/self/statm.
std::int64_t ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long long total = 0;
  long long resident = 0;
  statm >> total >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

std::int64_t OpenDescriptors() {
  return static_cast<std::int64_t>(QDir(QStringLiteral("/proc/self/fd"))
                                       .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
                                       .size());
}

}  // namespace

int main(int argc, char** argv) {
  std::int64_t target = 1'000'000;
  if (argc > 2 || (argc == 2 && (target = std::atoll(argv[1])) <= 0)) {
    std::fprintf(stderr, "usage: %s [echoes, default 1000000]\n", argv[0]);
    return 2;
  }
  halvex::bench::UseOffscreenPlatform();
  QApplication app(argc, argv);

  halvex::IcmpEchoEngine engine;
  if (!engine.SocketsInitialize()) {
    std::fprintf(stderr, "no ICMP socket can be opened: run as root, or open "
                         "net.ipv4.ping_group_range to this user's group\n");
    return 1;
  }
  // The window writes its log and host history into the current folder.
  QTemporaryDir folder;
  if (!folder.isValid() || !QDir::setCurrent(folder.path())) {
    std::fprintf(stderr, "no temporary folder for the log file\n");
    return 1;
  }

  halvex::HalvexMain window(engine);
  halvex::bench::Find<QComboBox>(window, "IPList")->setEditText(QStringLiteral("127.0.0.1"));
  halvex::bench::Find<QLineEdit>(window, "Bytes2Send")->setText(QStringLiteral("8000"));
  halvex::bench::Find<QLineEdit>(window, "DelayCount")->setText(QStringLiteral("0"));
  halvex::bench::Find<QCheckBox>(window, "HighPer")->setChecked(true);
  auto* badPing = halvex::bench::Find<QLineEdit>(window, "BadPing");
  auto* startButton = halvex::bench::Find<QPushButton>(window, "StartPing");
  auto* stopButton = halvex::bench::Find<QPushButton>(window, "StopPing");
  window.show();
  QCoreApplication::processEvents();

  const std::int64_t descriptorsBefore = OpenDescriptors();
  std::int64_t firstRss = -1;
  std::int64_t lastRss = 0;
  std::int64_t maxRss = 0;
  std::int64_t maxDescriptors = 0;
  std::int64_t samples = 0;
  std::int64_t nextReport = target / 10;
  const auto echoes = [&] {
    return static_cast<std::int64_t>(window.State().GoodCount) + badPing->text().toLongLong();
  };

  // Start Ping returns only when the run has ended: the sampling runs inside
  // its loop, on a timer, and clicks Stop Ping at the target.
  QTimer sampler;
  sampler.setTimerType(Qt::PreciseTimer);
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    const std::int64_t done = echoes();
    if (done == 0) return;
    lastRss = ResidentKiB();
    if (firstRss < 0) firstRss = lastRss;
    maxRss = std::max(maxRss, lastRss);
    maxDescriptors = std::max(maxDescriptors, OpenDescriptors());
    ++samples;
    if (done >= nextReport && done < target) {
      std::printf("echoes=%lld rss_kib=%lld\n", static_cast<long long>(done),
                  static_cast<long long>(lastRss));
      std::fflush(stdout);
      while (nextReport <= done) nextReport += target / 10;
    }
    if (done >= target) {
      sampler.stop();
      stopButton->click();
    }
  });
  sampler.start(200);
  const auto wallBefore = std::chrono::steady_clock::now();
  startButton->click();
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallBefore;

  PrintFigure("benchmark", QStringLiteral("soak: ping loop, 127.0.0.1, 8000 bytes, interval 0, "
                                          "High Performance, window shown"));
  PrintFigure("echoes", echoes());
  PrintFigure("good", static_cast<std::int64_t>(window.State().GoodCount));
  PrintFigure("seconds", wall.count(), 1);
  PrintFigure("rss_samples", samples);
  PrintFigure("rss_first_kib", firstRss);
  PrintFigure("rss_last_kib", lastRss);
  PrintFigure("rss_max_kib", maxRss);
  PrintFigure("fds_before_start", descriptorsBefore);
  PrintFigure("fds_max_during_run", maxDescriptors);
  PrintFigure("fds_after_stop", OpenDescriptors());
  return 0;
}
