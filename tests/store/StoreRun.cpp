// Another program recording runs into the echo history: a scripted run of
// one host through HistoryRecorder, with chosen event times (or the real
// clock), for the tests of faults and of two programs writing at once.
//
//   halvex_store_run <database> <host> <start ms> <seconds> [options]
//     --per-second N        echoes in each second (default 1)
//     --readonly DIR        first make DIR read-only (a private mount namespace)
//     --tmpfs DIR SIZE      first mount a tmpfs of SIZE on DIR (same)
//     --after FILE          wait until FILE exists before starting
//     --real-time           echoes at the clock's time, every 20 ms, until killed;
//                           without it the clock reads the scripted run's end
//                           prints "judged <ms>" after each one
//     --stop-file FILE      with --real-time: the run stops as a window's Stop
//                           does once FILE exists
// Prints "written=1" or "written=0" and "problem=<text>"; exits 77 when the
// mount namespace cannot be made.
//
//   halvex_store_run --read <database>
// Reads the whole history back as the graph and the report do; prints
// "runs=<n> sent=<echoes>" or "error=<text>".
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/Clock.h"
#include "store/HistoryReader.h"
#include "store/HistoryRecorder.h"

namespace {

bool PrivateMounts() {
  return ::unshare(CLONE_NEWNS) == 0 &&
         ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

int Skip(const char* what) {
  std::printf("SKIP: %s: %s\n", what, std::strerror(errno));
  return 77;
}

QDateTime At(std::int64_t ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); }

int Read(const QString& path) {
  const halvex::HistoryReadResult read =
      halvex::ReadHistorySpan(path, QString(), 0, std::int64_t{1} << 50);
  if (!read.span) {
    std::printf("error=%s\n", read.error.toLocal8Bit().constData());
    return 0;
  }
  std::int64_t sent = 0;
  for (const halvex::HistorySample& sample : read.span->samples) sent += sample.sent;
  std::printf("runs=%d sent=%lld\n", static_cast<int>(read.span->runs.size()),
              static_cast<long long>(sent));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args.append(QString::fromLocal8Bit(argv[i]));
  if (args.size() == 2 && args[0] == QStringLiteral("--read")) return Read(args[1]);
  if (args.size() < 4) return 2;
  const QString path = args[0], host = args[1];
  const std::int64_t startMs = args[2].toLongLong();
  const int seconds = args[3].toInt();
  int perSecond = 1;
  bool realTime = false;
  QString stopFile;
  for (int i = 4; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a == QStringLiteral("--per-second") && i + 1 < args.size()) {
      perSecond = args[++i].toInt();
    } else if (a == QStringLiteral("--readonly") && i + 1 < args.size()) {
      const QByteArray dir = QFile::encodeName(args[++i]);
      if (!PrivateMounts()) return Skip("unshare");
      if (::mount(dir.constData(), dir.constData(), nullptr, MS_BIND, nullptr) != 0 ||
          ::mount(nullptr, dir.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
              0)
        return Skip("read-only bind mount");
    } else if (a == QStringLiteral("--tmpfs") && i + 2 < args.size()) {
      const QByteArray dir = QFile::encodeName(args[++i]);
      const QByteArray options = "size=" + args[++i].toLatin1() + ",mode=0700";
      if (!PrivateMounts()) return Skip("unshare");
      if (::mount("tmpfs", dir.constData(), "tmpfs", 0, options.constData()) != 0)
        return Skip("tmpfs mount");
    } else if (a == QStringLiteral("--after") && i + 1 < args.size()) {
      const QString start = args[++i];
      while (!QFileInfo::exists(start)) ::usleep(200);
    } else if (a == QStringLiteral("--real-time")) {
      realTime = true;
    } else if (a == QStringLiteral("--stop-file") && i + 1 < args.size()) {
      stopFile = args[++i];
    } else {
      return 2;
    }
  }
  QCoreApplication app(argc, argv);

  // The program's clock reads the time of its scripted echoes, as a real
  // run's does: the history folds by it.
  const std::int64_t clockMs = startMs + seconds * 1000LL;
  if (!realTime) halvex::SetClock([clockMs] { return At(clockMs); });

  halvex::HistoryRecorder recorder(path);
  halvex::RunStart start;
  start.started = At(realTime ? QDateTime::currentMSecsSinceEpoch() : startMs);
  start.hostText = host;
  start.address = host;
  start.intervalMs = 10;
  recorder.RunStarted(start);

  std::int32_t total = 0;
  std::int64_t stoppedMs = startMs + seconds * 1000LL;
  if (realTime) {
    for (std::int64_t n = 0; stopFile.isEmpty() || !QFileInfo::exists(stopFile); ++n) {
      const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
      recorder.EchoCounted(halvex::EchoOutcome{At(now), 0, 300 + n % 100});
      ++total;
      std::printf("judged %lld\n", static_cast<long long>(now));
      std::fflush(stdout);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stoppedMs = QDateTime::currentMSecsSinceEpoch();
  }

  for (int s = 0; !realTime && s < seconds; ++s)
    for (int k = 0; k < perSecond; ++k) {
      const std::int64_t at = startMs + s * 1000LL + k * (1000 / perSecond);
      recorder.EchoCounted(halvex::EchoOutcome{At(at), 0, 250 + (s + k) % 500});
      ++total;
    }
  halvex::RunStop stop;
  stop.stopped = At(stoppedMs);
  stop.total = stop.answered = total;
  recorder.RunStopped(stop);
  const bool written = recorder.WaitUntilWritten(60'000);
  std::printf("written=%d\nproblem=%s\n", written ? 1 : 0,
              recorder.Problem().toLocal8Bit().constData());
  return 0;
}
