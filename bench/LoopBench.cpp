// Echoes per second of the whole ping loop: the main window on the offscreen
// platform pings 127.0.0.1 with 8000 bytes, no pause, High Performance on.
#include <QApplication>

#include "BenchArguments.h"
#include "BenchReport.h"
#include "WindowRun.h"

int main(int argc, char** argv) {
  using namespace halvex::bench;
  constexpr int kDefaultSeconds = 5;
  const auto seconds = RunSeconds(argc, argv, kDefaultSeconds);
  if (!seconds) return UsageError(argv[0], kDefaultSeconds);

  UseOffscreenPlatform();
  QApplication app(argc, argv);

  WindowRunSettings settings;
  settings.seconds = *seconds;
  // A hidden window measures the loop without any repaint; kept as a
  // comparison for profiling, off by default.
  settings.showWindow = qEnvironmentVariableIsEmpty("HALVEX_BENCH_HIDDEN");
  // The echo history records as in the program; HALVEX_BENCH_NO_HISTORY
  // measures the loop without it, for comparison.
  settings.history = qEnvironmentVariableIsEmpty("HALVEX_BENCH_NO_HISTORY");
  const WindowRunResult run = RunWindow(settings);

  const std::int64_t echoes = run.goodEchoes + run.badEchoes;
  PrintFigure("benchmark",
              QStringLiteral("ping loop, 127.0.0.1, 8000 bytes, interval 0, High Performance"));
  PrintFigure("window", QString::fromLatin1(settings.showWindow ? "shown" : "hidden"));
  PrintFigure("history", QString::fromLatin1(settings.history ? "recording" : "off"));
  PrintFigure("socket", run.socketKind);
  PrintFigure("seconds", run.wallSeconds, 3);
  PrintFigure("good", run.goodEchoes);
  PrintFigure("bad", run.badEchoes);
  PrintFigure("cpu_percent", 100.0 * run.cpuSeconds / run.wallSeconds, 1);
  PrintFigure("echoes_per_second", static_cast<double>(echoes) / run.wallSeconds, 0);
  PrintFigure("idle_window_peak_rss_kb", static_cast<std::int64_t>(run.idlePeakKb));
  PrintFigure("loop_peak_rss_kb", static_cast<std::int64_t>(run.runPeakKb));
  PrintFigure("loop_peak_rss_growth_kb", static_cast<std::int64_t>(run.runPeakKb - run.idlePeakKb));
  return 0;
}
