// The path's watch beside a run of scripted echoes to loopback, where no
// root is needed: the run's counts and log bytes are the same with the
// watch on and off, and the outage's end says what the path could tell
// (loopback has no hop between, so nothing: unknown, with no probe sent).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include "headless/HeadlessRun.h"
#include "path/PathWatch.h"
#include "platform/SessionEndSignals.h"
#include "support/Recorders.h"
#include "support/ScriptedEchoEngine.h"

namespace halvex::test {
namespace {

struct Played {
  QByteArray log;
  QByteArray printed;
  bool learnt = false;
  int probes = -1;
};

Played Play(bool probe, const QString& logPath) {
  FakeClocks clocks(QDateTime(QDate(2026, 12, 18), QTime(6, 0, 0)));
  ScriptedEchoEngine engine;
  engine.Add(2, 0, 1);
  engine.Add(4, 11010);
  engine.Add(2, 0, 1);
  Played played;
  PathWatch* watch = nullptr;
  // The run's waits let the event loop run: the path is learnt meanwhile.
  engine.At(1, [] { QTest::qWait(300); });
  engine.At(3, [] { QTest::qWait(1200); });
  engine.At(7, [&] {
    if (watch) played.probes = watch->OutageProbesSent();
  });
  engine.At(8, [] {
    QTimer::singleShot(0, [] {
      for (auto* endSignals : qApp->findChildren<SessionEndSignals*>())
        emit endSignals->Received(SIGTERM);
    });
  });
  const HeadlessOptionsReading reading = ReadHeadlessOptions(
      {"--host", "127.0.0.1", "--size", "64", "--log", logPath, "--no-history"});
  EXPECT_TRUE(reading.options);
  HeadlessSetup setup;
  setup.regional = Regional{};
  setup.write = [&played](const QByteArray& line) { played.printed += line; };
  if (probe)
    setup.pathWatch = [&watch, &played] {
      auto made = std::make_unique<PathWatch>();
      watch = made.get();
      QObject::connect(made.get(), &PathWatch::PathLearnt, [&played] { played.learnt = true; });
      return made;
    };
  RunHeadless(*reading.options, engine, setup);
  QFile file(logPath);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  played.log = file.readAll();
  file.remove();
  return played;
}

TEST(PathWatchRun, OnOrOffTheRunsCountsAndLogAreTheSame) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const Played on = Play(true, folder.filePath("HalvexLog.txt"));
  const Played off = Play(false, folder.filePath("HalvexLog.txt"));
  ASSERT_TRUE(off.log.contains("Statistics:     Total:  8      Pass:  4      Fail: 4"))
      << off.log.toStdString();
  EXPECT_EQ(on.log.toStdString(), off.log.toStdString());
  const QByteArray recovered = "halvex: Ping was OK at: 18/12/26 06:00:00  after 4 failed pings";
  EXPECT_TRUE(off.printed.contains(recovered + "\n")) << off.printed.toStdString();
  EXPECT_TRUE(on.printed.contains(recovered + "  where: unknown (Not known: no hop was probed "
                                              "during the outage)\n"))
      << on.printed.toStdString();
  QByteArray onWithoutWhere = on.printed;
  onWithoutWhere.replace("  where: unknown (Not known: no hop was probed during the outage)", "");
  EXPECT_EQ(onWithoutWhere.toStdString(), off.printed.toStdString());
  EXPECT_TRUE(on.learnt);
  EXPECT_EQ(on.probes, 0);
}

}  // namespace
}  // namespace halvex::test
