#pragma once
// The report tests' history: one host watched in Europe/Berlin over the
// night summer time began (2026-03-29, a day of 23 hours), with an outage
// across midnight, a sleep, a time Halvex was not running, a run ended
// without a stop inside an outage, and a run stopped inside one.

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <cstdint>
#include <ctime>

#include "ReportHistoryFixture.h"

namespace halvex::test {

// Local time of the test process from now on: Europe/Berlin.
inline void UseBerlinTime() {
  qputenv("TZ", "Europe/Berlin");
  ::tzset();
}

// Milliseconds of a local "yyyy-MM-dd HH:mm:ss".
inline std::int64_t Local(const char* text) {
  return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"))
      .toMSecsSinceEpoch();
}
inline std::int64_t Second(const char* text) { return Local(text) / 1000; }

// The whole report is made "now" at this moment.
inline std::int64_t BerlinNow() { return Local("2026-04-01 12:00:00"); }

// Figures by hand, per day:
//   Sat 03-28 (24 h): run A from 20:00; outage 23:59:30 - 00:00:30 (60
//     failed) begins here: 30 s of it today.
//   Sun 03-29 (23 h): run A until 06:00, asleep 01:00 - 04:00 (two real
//     hours: 02:00 - 03:00 does not exist); not running 06:00 - 22:00; run B
//     from 22:00.
//   Mon 03-30 (24 h): run B ended without a stop, last heard of 01:00, with
//     an outage open since 00:50 (600 s); run C 08:00 - 09:00 with an
//     outage 08:10:00 - 08:10:10 and one from 08:59:50 still going on when
//     it stopped.
inline bool MakeBerlinHistory(const QString& path) {
  ReportHistoryFixture db(path);
  if (!db.Ok()) return false;
  db.Begin();
  ReportHistoryFixture::Run a;
  a.startedMs = Local("2026-03-28 20:00:00");
  a.stoppedMs = Local("2026-03-29 06:00:00");
  // 14400 + 3600 + 7200 watched seconds, one echo each, 60 of them failed.
  a.total = 25200;
  a.answered = 25140;
  a.failed = 60;
  const std::int64_t runA = db.AddRun(a);
  db.AddSeconds(runA, Second("2026-03-28 20:00:00"), Second("2026-03-29 01:00:00"),
                Second("2026-03-28 23:59:30"), Second("2026-03-29 00:00:30"), 20000, 7);
  db.AddSeconds(runA, Second("2026-03-29 04:00:00"), Second("2026-03-29 06:00:00"), 0, 0, 20000, 7);
  db.AddOutage(runA, Local("2026-03-28 23:59:30") + 250, Local("2026-03-29 00:00:30") + 250,
               QStringLiteral("recovered"), 60);
  db.AddGap(runA, QStringLiteral("sleep"), Local("2026-03-29 01:00:00"),
            Local("2026-03-29 04:00:00"));

  ReportHistoryFixture::Run b;
  b.startedMs = Local("2026-03-29 22:00:00");
  b.lastSeenMs = Local("2026-03-30 01:00:00");
  b.total = 10800;
  b.answered = 10200;
  b.failed = 600;
  const std::int64_t runB = db.AddRun(b);
  db.AddSeconds(runB, Second("2026-03-29 22:00:00"), Second("2026-03-30 01:00:00"),
                Second("2026-03-30 00:50:00"), Second("2026-03-30 01:00:00"), 20000, 7);
  db.AddOutage(runB, Local("2026-03-30 00:50:00"), std::nullopt, QString(), 600, 11003,
               QStringLiteral("Destination Host Unreachable"));

  ReportHistoryFixture::Run c;
  c.address = QStringLiteral("192.0.2.7");
  c.startedMs = Local("2026-03-30 08:00:00");
  c.stoppedMs = Local("2026-03-30 09:00:00");
  c.total = 3600;
  c.answered = 3580;
  c.failed = 20;
  const std::int64_t runC = db.AddRun(c);
  db.AddSeconds(runC, Second("2026-03-30 08:00:00"), Second("2026-03-30 08:59:50"),
                Second("2026-03-30 08:10:00"), Second("2026-03-30 08:10:10"), 30000);
  db.AddSeconds(runC, Second("2026-03-30 08:59:50"), Second("2026-03-30 09:00:00"),
                Second("2026-03-30 08:59:50"), Second("2026-03-30 09:00:00"), 30000);
  db.AddOutage(runC, Local("2026-03-30 08:10:00"), Local("2026-03-30 08:10:10"),
               QStringLiteral("recovered"), 10);
  db.AddOutage(runC, Local("2026-03-30 08:59:50"), Local("2026-03-30 09:00:00"),
               QStringLiteral("stopped"), 10, 11010, QStringLiteral("Request, \"timed\" out"));
  db.Commit();
  return true;
}

}  // namespace halvex::test
