// What serving metrics costs the run's thread: the run without a window
// (RunHeadless, the real ICMP engine, 127.0.0.1 only, an echo every 100 ms)
// with --metrics on a loopback port. Another thread posts an event to the
// run's thread every 10 ms; the figure is the time from a post until the
// run's thread handled it, first for a span without scrapes, then for a
// span with a scrape of /metrics every 100 ms from a third thread. The
// scrapes' own time and the echoes counted in each span are printed too.
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "BenchArguments.h"
#include "BenchReport.h"
#include "WindowRun.h"
#include "echo/IcmpEchoEngine.h"
#include "headless/HeadlessRun.h"
#include "platform/SessionEndSignals.h"
#include "support/HttpClient.h"

namespace halvex::bench {
namespace {

using SteadyClock = std::chrono::steady_clock;

const QEvent::Type kProbe = static_cast<QEvent::Type>(QEvent::User + 73);

struct StampedEvent : QEvent {
  StampedEvent() : QEvent(kProbe), postedAt(SteadyClock::now()) {}
  SteadyClock::time_point postedAt;
};

// Lives in the run's thread.
class Probe : public QObject {
 public:
  std::mutex mutex;
  std::vector<double> latenciesMs;

 protected:
  bool event(QEvent* event) override {
    if (event->type() != kProbe) return QObject::event(event);
    const double ms = std::chrono::duration<double, std::milli>(
                          SteadyClock::now() - static_cast<StampedEvent*>(event)->postedAt)
                          .count();
    const std::lock_guard lock(mutex);
    latenciesMs.push_back(ms);
    return true;
  }
};

struct Span {
  std::vector<double> latenciesMs;
  std::vector<double> scrapesMs;
  int failedScrapes = 0;
  double echoes = 0;
};

double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(share * double(values.size() - 1))];
}

double SentSoFar(int port) {
  const test::HttpAnswer answer = test::HttpGet("127.0.0.1", port, "/metrics");
  const QRegularExpression sent(QStringLiteral("^halvex_echoes_sent_total\\{[^}]*\\} (\\S+)$"),
                                QRegularExpression::MultilineOption);
  const QRegularExpressionMatch match = sent.match(QString::fromUtf8(answer.body));
  return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

void PrintSpan(const char* prefix, const Span& span) {
  const std::string name(prefix);
  PrintFigure((name + "_events").c_str(), static_cast<std::int64_t>(span.latenciesMs.size()));
  PrintFigure((name + "_event_latency_median_ms").c_str(), Percentile(span.latenciesMs, 0.5), 3);
  PrintFigure((name + "_event_latency_p99_ms").c_str(), Percentile(span.latenciesMs, 0.99), 3);
  PrintFigure((name + "_event_latency_max_ms").c_str(), Percentile(span.latenciesMs, 1.0), 3);
  PrintFigure((name + "_echoes").c_str(), static_cast<std::int64_t>(span.echoes));
}

}  // namespace
}  // namespace halvex::bench

int main(int argc, char** argv) {
  using namespace halvex::bench;
  constexpr int kDefaultSeconds = 10;
  const auto seconds = RunSeconds(argc, argv, kDefaultSeconds);
  if (!seconds) return UsageError(argv[0], kDefaultSeconds);

  QCoreApplication app(argc, argv);
  QTemporaryDir folder;
  if (!folder.isValid()) return 1;
  QDir::setCurrent(folder.path());
  halvex::IcmpEchoEngine engine;
  halvex::HeadlessOptions options;
  options.host = QStringLiteral("127.0.0.1");
  options.sizeBytes = 56;
  options.intervalTicks = 10;
  options.log = false;
  options.history = false;
  options.metrics = QStringLiteral("127.0.0.1:0");

  std::atomic<int> port{0};
  halvex::HeadlessSetup setup;
  setup.write = [&port](const QByteArray& line) {
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("metrics at http://127\\.0\\.0\\.1:(\\d+)/"))
            .match(QString::fromLocal8Bit(line));
    if (match.hasMatch()) port = match.captured(1).toInt();
  };
  Probe probe;
  Span quiet, scraped;
  std::thread bench([&] {
    while (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // past the start
    const auto measure = [&](Span& span, bool scrape) {
      {
        const std::lock_guard lock(probe.mutex);
        probe.latenciesMs.clear();
      }
      const double sentBefore = SentSoFar(port);
      std::atomic<bool> done{false};
      std::thread scraper;
      if (scrape)
        scraper = std::thread([&] {
          auto next = SteadyClock::now();
          while (!done) {
            const auto start = SteadyClock::now();
            const auto answer = halvex::test::HttpGet("127.0.0.1", port, "/metrics");
            span.scrapesMs.push_back(
                std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
            if (answer.status != 200) ++span.failedScrapes;
            next += std::chrono::milliseconds(100);
            std::this_thread::sleep_until(next);
          }
        });
      const auto end = SteadyClock::now() + std::chrono::seconds(*seconds);
      while (SteadyClock::now() < end) {
        QCoreApplication::postEvent(&probe, new StampedEvent);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      done = true;
      if (scraper.joinable()) scraper.join();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the last posts handled
      span.echoes = SentSoFar(port) - sentBefore;
      const std::lock_guard lock(probe.mutex);
      span.latenciesMs = probe.latenciesMs;
    };
    measure(quiet, false);
    measure(scraped, true);
    QMetaObject::invokeMethod(
        &app,
        [] {
          for (auto* endSignals : qApp->findChildren<halvex::SessionEndSignals*>())
            emit endSignals->Received(SIGTERM);
        },
        Qt::QueuedConnection);
  });
  const int status = halvex::RunHeadless(options, engine, setup);
  bench.join();

  PrintFigure("benchmark", QStringLiteral("headless run to 127.0.0.1, an echo every 100 ms, "
                                          "events posted every 10 ms, %1 s a span")
                               .arg(*seconds));
  PrintFigure("socket", SocketKindName());
  PrintFigure("run_status", static_cast<std::int64_t>(status));
  PrintSpan("no_scrape", quiet);
  PrintSpan("scrape_100ms", scraped);
  PrintFigure("scrapes", static_cast<std::int64_t>(scraped.scrapesMs.size()));
  PrintFigure("scrapes_failed", static_cast<std::int64_t>(scraped.failedScrapes));
  PrintFigure("scrape_median_ms", Percentile(scraped.scrapesMs, 0.5), 3);
  PrintFigure("scrape_max_ms", Percentile(scraped.scrapesMs, 1.0), 3);
  return status == 0 ? 0 : 1;
}
