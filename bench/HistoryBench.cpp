// The echo history over a simulated year: one echo a second through
// HistoryRecorder with chosen event times (no waiting for the clock), runs
// of a week, an outage of 10 s every hour and a 10-minute sleep every night,
// old seconds folded as the days pass. Prints the database's size and how
// long ReadHistorySpan takes for the last week.
//
//   halvex_bench_history [days (default 365)] [folder (default a temp folder)]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

#include "BenchReport.h"
#include "ProcessCpuTime.h"
#include "platform/Clock.h"
#include "store/HistoryReader.h"
#include "store/HistoryRecorder.h"

using halvex::bench::PrintFigure;

namespace {

constexpr std::int64_t kDayMs = 86'400'000;
// 2025-01-01 00:00:00 UTC.
constexpr std::int64_t kYearStartMs = 1'735'689'600'000;

QDateTime At(std::int64_t ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); }

std::int64_t FileBytes(const QString& path) {
  std::int64_t bytes = 0;
  for (const char* suffix : {"", "-wal", "-shm"})
    bytes += QFileInfo(path + QLatin1String(suffix)).size();
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int days = argc > 1 ? std::atoi(argv[1]) : 365;
  if (days < 1 || days > 3660) {
    std::fprintf(stderr, "usage: %s [days 1..3660] [folder]\n", argv[0]);
    return 2;
  }
  QTemporaryDir temp;
  const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temp.path();
  const QString path = folder + QStringLiteral("/history.sqlite");
  QFile::remove(path);

  QElapsedTimer timer;
  timer.start();
  const double cpuBefore = halvex::bench::ProcessCpuSeconds();
  std::int64_t echoes = 0;
  // The computer's clocks follow the simulated year: the history folds by
  // them, once at each run's start and after each day.
  std::int64_t simulatedMs = kYearStartMs;
  halvex::SetClock([&simulatedMs] { return At(simulatedMs); });
  halvex::SetSteadyTimes([&simulatedMs] {
    return halvex::SteadyTimes{simulatedMs - kYearStartMs, simulatedMs - kYearStartMs};
  });
  {
    halvex::HistoryRecorder recorder(path);
    std::int32_t total = 0, answered = 0, failed = 0;
    for (int day = 0; day < days; ++day) {
      const std::int64_t dayMs = kYearStartMs + day * kDayMs;
      simulatedMs = dayMs;
      if (day % 7 == 0) {
        if (day > 0) recorder.RunStopped({At(dayMs), total, answered, failed, false, {}, false});
        halvex::RunStart start;
        start.started = At(dayMs);
        start.hostText = start.address = QStringLiteral("192.0.2.1");
        start.timeoutMs = 1000;
        start.intervalMs = 1000;
        start.payloadBytes = 32;
        recorder.RunStarted(start);
        total = answered = failed = 0;
      }
      for (std::int64_t s = 0; s < 86'400; ++s) {
        // Asleep from 03:00 to 03:10.
        if (s == 3 * 3600) {
          recorder.WatchGapFound(
              {halvex::WatchGapKind::Sleep, At(dayMs + s * 1000), At(dayMs + (s + 600) * 1000)});
        }
        if (s >= 3 * 3600 && s < 3 * 3600 + 600) continue;
        const std::int64_t ms = dayMs + s * 1000 + 137;
        simulatedMs = ms;
        const bool down = s % 3600 >= 1800 && s % 3600 < 1810;
        if (s % 3600 == 1800)
          recorder.OutageStarted({At(ms), 11010, QStringLiteral("Request Timed Out.")});
        if (s % 3600 == 1810) recorder.OutageEnded({At(ms), halvex::OutageEndKind::Recovered, 10});
        const std::int64_t us = 8000 + (s * 7919) % 3000 + (s % 600 == 0 ? 40000 : 0);
        recorder.EchoCounted({At(ms), down ? 11010 : 0, down ? 0 : us});
        ++total;
        ++echoes;
        down ? ++failed : ++answered;
      }
      // A day's rows in, folding done, before the next day is told.
      recorder.WaitUntilWritten(600'000);
    }
    simulatedMs = kYearStartMs + days * kDayMs;
    recorder.RunStopped({At(simulatedMs), total, answered, failed, false, {}, false});
    recorder.WaitUntilWritten(600'000);
    if (!recorder.Problem().isEmpty())
      std::fprintf(stderr, "%s\n", recorder.Problem().toLocal8Bit().constData());
  }
  const double recordSeconds = static_cast<double>(timer.elapsed()) / 1000.0;
  const double recordCpuSeconds = halvex::bench::ProcessCpuSeconds() - cpuBefore;

  PrintFigure("simulated_days", std::int64_t{days});
  PrintFigure("echoes", echoes);
  PrintFigure("record_seconds", recordSeconds, 1);
  PrintFigure("record_cpu_seconds", recordCpuSeconds, 1);
  PrintFigure("database_bytes", FileBytes(path));
  PrintFigure("database_mib", static_cast<double>(FileBytes(path)) / (1024.0 * 1024.0), 1);

  const std::int64_t endMs = kYearStartMs + days * kDayMs;
  const std::int64_t weekMs = 7 * kDayMs;
  // Wall time and CPU time: on a shared machine the CPU time is the steadier figure.
  for (const char* round : {"first", "again"}) {
    timer.restart();
    const double cpuStart = halvex::bench::ProcessCpuSeconds();
    const halvex::HistoryReadResult read =
        halvex::ReadHistorySpan(path, QStringLiteral("192.0.2.1"), endMs - weekMs, endMs);
    const double wallMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    const double cpuMs = (halvex::bench::ProcessCpuSeconds() - cpuStart) * 1000.0;
    if (!read.span) {
      std::fprintf(stderr, "%s\n", read.error.toLocal8Bit().constData());
      return 1;
    }
    std::printf("read_week_%s_ms=%.1f\nread_week_%s_cpu_ms=%.1f\n", round, wallMs, round, cpuMs);
    PrintFigure("read_week_samples", static_cast<std::int64_t>(read.span->samples.size()));
    PrintFigure("read_week_outages", static_cast<std::int64_t>(read.span->outages.size()));
  }
  return 0;
}
