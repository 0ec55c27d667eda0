// CPU use of an idle-paced run: the main window (shown, offscreen) pings
// 127.0.0.1 once a second (interval 100 ticks of 10 ms) for 10 seconds, as a
// user watching a host would leave it. Prints the process CPU time as a
// percentage of one core, over the whole run and in the steady state (from
// one second after Start Ping, when the start sequence is over), and the
// process's wake-ups a second over the same steady span: its voluntary
// context switches (each a sleep that something ended), every thread counted.
#include <QApplication>

#include "BenchArguments.h"
#include "BenchReport.h"
#include "WindowRun.h"

int main(int argc, char** argv) {
  using namespace halvex::bench;
  constexpr int kDefaultSeconds = 10;
  const auto seconds = RunSeconds(argc, argv, kDefaultSeconds);
  if (!seconds) return UsageError(argv[0], kDefaultSeconds);

  UseOffscreenPlatform();
  QApplication app(argc, argv);

  WindowRunSettings settings;
  settings.seconds = *seconds;
  settings.delayCount = QStringLiteral("100");
  settings.highPerformance = false;
  settings.settleSeconds = 1;
  settings.history = qEnvironmentVariableIsEmpty("HALVEX_BENCH_NO_HISTORY");
  const WindowRunResult run = RunWindow(settings);

  PrintFigure("benchmark",
              QStringLiteral("CPU, 127.0.0.1, 8000 bytes, interval 100 (one echo a second)"));
  PrintFigure("history", QString::fromLatin1(settings.history ? "recording" : "off"));
  PrintFigure("socket", run.socketKind);
  PrintFigure("seconds", run.wallSeconds, 3);
  PrintFigure("good", run.goodEchoes);
  PrintFigure("bad", run.badEchoes);
  PrintFigure("cpu_seconds_with_start", run.cpuSeconds, 3);
  PrintFigure("cpu_percent_with_start", 100.0 * run.cpuSeconds / run.wallSeconds, 2);
  // Steady state: from one second after Start Ping, past the start sequence.
  PrintFigure("cpu_seconds", run.steadyCpuSeconds, 3);
  PrintFigure("cpu_percent", 100.0 * run.steadyCpuSeconds / run.steadyWallSeconds, 2);
  PrintFigure("wakeups", static_cast<std::int64_t>(run.steadyWakeUps));
  PrintFigure("wakeups_per_second", run.steadyWakeUps / run.steadyWallSeconds, 2);
  PrintFigure("context_switches_per_second", run.steadyContextSwitches / run.steadyWallSeconds, 2);
  return 0;
}
