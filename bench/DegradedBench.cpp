// The degraded-spell detector's cost per echo at a flood: a simulated hour
// of 50,000 echoes a second (180 million echoes, chosen times, no network),
// 3% lost at random and round trips spread over two decades, with spells
// coming and going, through DegradedDetector alone. Prints the CPU time per
// echo, the spells told and the peak resident memory.
//
//   halvex_bench_degraded [seconds]   (default 3600 simulated seconds)
#include <QCoreApplication>
#include <QDateTime>
#include <cstdio>
#include <random>

#include "BenchArguments.h"
#include "ProcessCpuTime.h"
#include "run/DegradedDetector.h"

namespace {

struct Counted final : halvex::RunListener {
  long began = 0, kept = 0, dropped = 0;
  void DegradedBegan(const halvex::DegradedStart&) override { ++began; }
  void DegradedEnded(const halvex::DegradedSpell& s) override { ++(s.kept ? kept : dropped); }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const std::optional<int> given = halvex::bench::RunSeconds(argc, argv, 3600);
  if (!given) return halvex::bench::UsageError(argv[0], 3600);
  const int seconds = *given;
  constexpr int kPerSecond = 50'000;
  Counted counted;
  halvex::DegradedDetector detector(counted);
  const std::int64_t zero = QDateTime(QDate(2026, 12, 18), QTime(20, 0, 0), Qt::UTC).toMSecsSinceEpoch();
  detector.Start({}, QDateTime::fromMSecsSinceEpoch(zero, Qt::UTC));
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(0, 1);
  halvex::EchoOutcome echo;
  // The same echoes made twice: without the detector (what making them
  // costs), then told to it; the difference is the detector's.
  double cpuOf[2] = {0, 0};
  long echoes = 0;
  long sink = 0;
  for (const bool told : {false, true}) {
    random.seed(7);
    echoes = 0;
    const double cpuBefore = halvex::bench::ProcessCpuSeconds();
    for (int s = 0; s < seconds; ++s) {
      // Every fifth minute lossy (8%), else 3%.
      const double loss = (s / 60) % 5 == 4 ? 0.08 : 0.03;
      for (int e = 0; e < kPerSecond; ++e, ++echoes) {
        echo.judged =
            QDateTime::fromMSecsSinceEpoch(zero + s * 1000LL + e / (kPerSecond / 1000), Qt::UTC);
        echo.status = unit(random) < loss ? 11010 : 0;
        echo.roundTripUs = static_cast<std::int64_t>(500 + 50'000 * unit(random) * unit(random));
        if (told)
          detector.Echo(echo);
        else
          sink += echo.roundTripUs + echo.judged.toMSecsSinceEpoch();
      }
    }
    cpuOf[told] = halvex::bench::ProcessCpuSeconds() - cpuBefore;
  }
  detector.Stop(QDateTime::fromMSecsSinceEpoch(zero + seconds * 1000LL, Qt::UTC));
  const double cpu = cpuOf[1] - cpuOf[0];
  std::printf("making_echoes_cpu_seconds=%.3f (sink %ld)\n", cpuOf[0], sink % 10);
  std::printf("echoes=%ld\ncpu_seconds=%.3f\nns_per_echo=%.1f\nspells_begun=%ld\nspells_kept=%ld\n"
              "spells_dropped=%ld\npeak_rss_kb=%ld\n",
              echoes, cpu, 1e9 * cpu / double(echoes), counted.began, counted.kept,
              counted.dropped, halvex::bench::ProcessPeakResidentKb());
  return 0;
}
