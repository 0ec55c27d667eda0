// Probing the path never changes the run: the same scripted echoes give
// the same counts and the same log bytes with the path's probes on and off,
// while the probes really go out to a gateway in a namespace of the test's
// own during the outage, and only then.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include "headless/HeadlessRun.h"
#include "net/NetNamespace.h"
#include "path/PathWatch.h"
#include "platform/SessionEndSignals.h"
#include "support/Recorders.h"
#include "support/ScriptedEchoEngine.h"

namespace halvex::test {
namespace {

struct Played {
  QByteArray log;
  QList<QByteArray> lines;
  int probesBeforeOutage = -1;
  int probesInOutage = -1;
  bool learnt = false;
};

// The same script each time: three answers, an outage of six echoes, three
// answers, then the session ends. Two echoes leave the event loop running
// for a while, as a run's waits do: while the host answers (the path is
// learnt then) and in the outage (its probes go out then).
Played Play(bool probe, const QString& logPath) {
  FakeClocks clocks(QDateTime(QDate(2026, 12, 18), QTime(6, 0, 0)));
  ScriptedEchoEngine engine;
  engine.Add(3, 0, 1);
  engine.Add(6, 11010);
  engine.Add(3, 0, 1);
  Played played;
  PathWatch* watch = nullptr;
  engine.At(2, [&] {
    QTest::qWait(2500);
    if (watch) {
      played.learnt = watch->Hops().learnt;
      played.probesBeforeOutage = watch->OutageProbesSent();
    }
  });
  engine.At(5, [&] {
    QTest::qWait(2500);
    if (watch) played.probesInOutage = watch->OutageProbesSent();
  });
  engine.At(12, [] {
    QTimer::singleShot(0, [] {
      for (auto* endSignals : qApp->findChildren<SessionEndSignals*>())
        emit endSignals->Received(SIGTERM);
    });
  });
  const HeadlessOptionsReading reading = ReadHeadlessOptions(
      {"--host", RoutedHostBed::kHostAddress, "--size", "64", "--log", logPath, "--no-history"});
  EXPECT_TRUE(reading.options);
  QByteArray printed;
  HeadlessSetup setup;
  setup.regional = Regional{};
  setup.write = [&printed](const QByteArray& line) { printed += line; };
  if (probe)
    setup.pathWatch = [&watch] {
      auto made = std::make_unique<PathWatch>();
      watch = made.get();
      return made;
    };
  RunHeadless(*reading.options, engine, setup);
  QFile file(logPath);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  played.log = file.readAll();
  file.remove();  // the next run writes the same log afresh
  played.lines = printed.split('\n');
  return played;
}

TEST(PathProbeRun, ProbingOnOrOffGivesTheSameCountsAndLogBytes) {
  const QString why = NetTestBedUnavailable();
  if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
  RoutedHostBed bed;
  bed.client.AllowPingSockets(true);
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  NamespaceScope inClient(bed.client);
  const Played on = Play(true, folder.filePath("HalvexLog.txt"));
  const Played off = Play(false, folder.filePath("HalvexLog.txt"));

  EXPECT_TRUE(on.learnt);
  EXPECT_EQ(on.probesBeforeOutage, 0);
  EXPECT_GE(on.probesInOutage, 2);  // the gateway, once a second
  ASSERT_FALSE(off.log.isEmpty());
  EXPECT_EQ(on.log.toStdString(), off.log.toStdString());
  ASSERT_EQ(on.lines.size(), off.lines.size());
  for (qsizetype i = 0; i < on.lines.size(); ++i) {
    if (!on.lines[i].contains("Ping was OK at: ")) {
      EXPECT_EQ(on.lines[i].toStdString(), off.lines[i].toStdString());
      continue;
    }
    // Only the outage's end line says where the path broke, and only when probed.
    EXPECT_EQ(off.lines[i], "halvex: Ping was OK at: 18/12/26 06:00:00  after 6 failed pings");
    EXPECT_TRUE(on.lines[i].startsWith(off.lines[i] + "  where: unknown ("))
        << on.lines[i].toStdString();
    EXPECT_TRUE(on.lines[i].contains("your router answered all ")) << on.lines[i].toStdString();
  }
  EXPECT_TRUE(off.log.contains("Statistics:     Total:  12      Pass:  6      Fail: 6"))
      << off.log.toStdString();
}

}  // namespace
}  // namespace halvex::test
