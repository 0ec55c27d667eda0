// Responsiveness during a long wait: the main window (shown, offscreen)
// pings a silent host with TimeOut 5000, so its first echo waits five
// seconds. Another thread posts an event to the window every 10 ms; the
// figure is the longest time from a post until the window's thread handled
// it, over the first seconds of the wait. Then Exit is clicked (a posted
// event, as a click is) inside the same wait, and the figure is the time
// until the program has ended, with its footer in the log.
//
// The silent host must live in the network namespace the benchmark runs in
// (scripts/bench.sh puts it beside that namespace, over a veth pair named
// halvex-silent): without that link the program refuses to run, so no echo
// ever leaves the machine.
#include <net/if.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "BenchArguments.h"
#include "BenchReport.h"
#include "WindowRun.h"
#include "window/HalvexMain.h"
#include "echo/IcmpEchoEngine.h"

namespace halvex::bench {
namespace {

using SteadyClock = std::chrono::steady_clock;

const QEvent::Type kProbe = static_cast<QEvent::Type>(QEvent::User + 71);
const QEvent::Type kExit = static_cast<QEvent::Type>(QEvent::User + 72);

struct StampedEvent : QEvent {
  StampedEvent(QEvent::Type type) : QEvent(type), postedAt(SteadyClock::now()) {}
  SteadyClock::time_point postedAt;
};

// Lives in the window's thread: what the posted events measure.
class Probe : public QObject {
 public:
  explicit Probe(QPushButton& exitButton) : exitButton_(exitButton) {}
  std::vector<double> latenciesMs;
  SteadyClock::time_point exitClickedAt;

 protected:
  bool event(QEvent* event) override {
    if (event->type() == kProbe) {
      const auto posted = static_cast<StampedEvent*>(event)->postedAt;
      latenciesMs.push_back(
          std::chrono::duration<double, std::milli>(SteadyClock::now() - posted).count());
      return true;
    }
    if (event->type() == kExit) {
      exitClickedAt = SteadyClock::now();
      exitButton_.click();
      return true;
    }
    return QObject::event(event);
  }

 private:
  QPushButton& exitButton_;
};

// The link to the silent host that scripts/bench.sh makes in its own
// namespace: without it the echoes could leave the machine.
bool BesideTheSilentHost() { return if_nametoindex("halvex-silent") != 0; }

}  // namespace
}  // namespace halvex::bench

int main(int argc, char** argv) {
  using namespace halvex::bench;
  constexpr int kDefaultSeconds = 3;
  const auto seconds = RunSeconds(argc, argv, kDefaultSeconds);
  if (!seconds || *seconds > 4) return UsageError(argv[0], kDefaultSeconds);
  const QString host =
      qEnvironmentVariable("HALVEX_BENCH_SILENT_HOST", QStringLiteral("10.99.0.2"));
  if (!BesideTheSilentHost()) {
    std::fprintf(stderr,
                 "run this inside a network namespace that holds the silent host %s "
                 "(scripts/bench.sh makes one)\n",
                 qPrintable(host));
    return 1;
  }

  UseOffscreenPlatform();
  QApplication app(argc, argv);
  halvex::IcmpEchoEngine engine;
  if (!engine.SocketsInitialize()) {
    std::fprintf(stderr, "no ICMP socket can be opened\n");
    return 1;
  }
  QTemporaryDir folder;
  if (!folder.isValid()) return 1;
  QDir::setCurrent(folder.path());

  halvex::HalvexMain window(engine);
  Find<QCheckBox>(window, "IPOnly")->setChecked(true);
  Find<QLineEdit>(window, "TimeOut")->setText(QStringLiteral("5000"));
  Find<QComboBox>(window, "IPList")->setEditText(host);
  window.show();
  Probe probe(*Find<QPushButton>(window, "ExitButton"));
  const QString logPath = window.State().LogFilePath;

  // Start Ping from inside the event loop, as a click comes; the run
  // returns to it only when the program ends.
  SteadyClock::time_point startedAt;
  QTimer::singleShot(0, &window, [&] {
    startedAt = SteadyClock::now();
    Find<QPushButton>(window, "StartPing")->click();
  });
  std::atomic<bool> stop{false};
  std::thread poster([&] {
    // Past the click of Start Ping, then every 10 ms for the measured span.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto end = SteadyClock::now() + std::chrono::seconds(*seconds);
    while (!stop && SteadyClock::now() < end) {
      QCoreApplication::postEvent(&probe, new StampedEvent(kProbe));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!stop) QCoreApplication::postEvent(&probe, new StampedEvent(kExit));
  });
  app.exec();
  const auto endedAt = SteadyClock::now();
  stop = true;
  poster.join();
  const bool ended = window.Ending();

  QFile log(logPath);
  const QByteArray text = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
  std::vector<double> sorted = probe.latenciesMs;
  std::sort(sorted.begin(), sorted.end());
  const auto at = [&sorted](double share) {
    return sorted.empty() ? 0.0 : sorted[static_cast<std::size_t>(share * (sorted.size() - 1))];
  };
  PrintFigure("benchmark", QStringLiteral("responsiveness, silent host ") + host +
                               QStringLiteral(", TimeOut 5000, events posted every 10 ms"));
  PrintFigure("socket", SocketKindName());
  PrintFigure("events", static_cast<std::int64_t>(sorted.size()));
  PrintFigure("event_latency_median_ms", at(0.5), 2);
  PrintFigure("event_latency_max_ms", sorted.empty() ? 0.0 : sorted.back(), 2);
  PrintFigure("exit_clicked_after_start_ms",
              std::chrono::duration<double, std::milli>(probe.exitClickedAt - startedAt).count(),
              0);
  PrintFigure("exit_ms",
              ended
                  ? std::chrono::duration<double, std::milli>(endedAt - probe.exitClickedAt).count()
                  : -1.0,
              2);
  PrintFigure("footers", static_cast<std::int64_t>(text.count("Last Halvex was Stopped")));
  PrintFigure("good", static_cast<std::int64_t>(window.State().GoodCount));
  return 0;
}
