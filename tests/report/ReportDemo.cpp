// A small made-up week of history and its report, for the manual's picture
// (scripts/screenshot-report.sh): writes history.sqlite, report.pdf and
// report.txt (the week), and report-days.pdf (three days of it) into the
// folder given. Times are those of the TZ the script
// sets; nothing is pinged.
#include <QDir>
#include <QGuiApplication>
#include <cstdio>

#include "BerlinHistory.h"
#include "ReportHistoryFixture.h"
#include "report/ReportOutput.h"
#include "store/HistoryDatabase.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: halvex_report_demo <folder>\n");
    return 2;
  }
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  const QString database = folder.filePath(QStringLiteral("history.sqlite"));
  QFile::remove(database);
  using halvex::test::Local;
  std::int64_t outages[7];
  {
    halvex::test::ReportHistoryFixture db(database);
    if (!db.Ok()) return 1;
    db.Begin();
    // Evenings and weekends at home: a run each day from 08:00 to 23:00,
    // the laptop asleep over lunch, three outages in the week.
    for (int day = 0; day < 7; ++day) {
      outages[day] = 0;
      const QDate date = QDate(2026, 6, 1).addDays(day);
      const auto at = [&](const char* time) {
        return Local(
            (date.toString(Qt::ISODate) + u' ' + QLatin1String(time)).toLatin1().constData());
      };
      halvex::test::ReportHistoryFixture::Run run;
      run.host = QStringLiteral("router.example");
      run.address = QStringLiteral("192.0.2.1");
      run.startedMs = at("08:00:00");
      run.stoppedMs = at("23:00:00");
      std::int64_t failFrom = 0, failTo = 0;
      if (day == 1) failFrom = at("19:42:10"), failTo = at("19:43:45");
      if (day == 3) failFrom = at("21:05:00"), failTo = at("21:17:30");
      if (day == 5) failFrom = at("09:30:00"), failTo = at("09:30:08");
      const std::int64_t answered = 14 * 3600 + 15 * 60 - (failTo - failFrom) / 1000;
      run.total = 14 * 3600 + 15 * 60;
      run.failed = int((failTo - failFrom) / 1000);
      run.answered = int(answered);
      const std::int64_t id = db.AddRun(run);
      db.AddSeconds(id, at("08:00:00") / 1000, at("12:30:00") / 1000, failFrom / 1000,
                    failTo / 1000, 14000, 9000);
      db.AddSeconds(id, at("13:15:00") / 1000, at("23:00:00") / 1000, failFrom / 1000,
                    failTo / 1000, 14000, 9000);
      db.AddGap(id, QStringLiteral("sleep"), at("12:30:00"), at("13:15:00"));
      if (failTo)
        outages[day] = db.AddOutage(id, failFrom + 120, failTo + 80, QStringLiteral("recovered"),
                                    run.failed, day == 3 ? 11003 : 11010,
                                    day == 3 ? QStringLiteral("Destination Host Unreachable")
                                             : QStringLiteral("Request Timed Out"));
    }
    db.Commit();
  }
  // The history's own code brings the file to the current version; then
  // where each outage's path broke, and the week's degraded spells.
  {
    halvex::HistoryDatabase history;
    if (!history.Open(database, 1000, QDateTime::fromMSecsSinceEpoch(Local("2026-06-08 09:00:00")))
             .opened)
      return 1;
  }
  {
    using Fixture = halvex::test::ReportHistoryFixture;
    Fixture db(database, Fixture::Existing{});
    if (!db.Ok()) return 1;
    const auto where = [](const char* kind, int gatewayAnswered, int providerAnswered, int probes) {
      Fixture::Where w;
      w.kind = QLatin1String(kind);
      w.gateway = QStringLiteral("192.168.1.1");
      w.gatewayProbes = probes;
      w.gatewayAnswered = gatewayAnswered;
      w.providerHop = QStringLiteral("100.64.0.1");
      w.providerProbes = probes;
      w.providerAnswered = providerAnswered;
      return w;
    };
    db.SetOutageWhere(outages[1], where("provider", 95, 0, 95));
    db.SetOutageWhere(outages[3], where("own_network", 0, 0, 750));
    db.SetOutageWhere(outages[5], where("unknown", 1, 0, 2));
    const auto spell = [&](int day, const char* from, const char* to, const char* kind, double loss,
                           std::int64_t medianUs, std::int64_t p95Us) {
      const QString date = QDate(2026, 6, 1).addDays(day).toString(Qt::ISODate) + u' ';
      Fixture::Spell s;
      s.runId = day + 1;
      s.beganMs = Local((date + QLatin1String(from)).toLatin1().constData());
      s.endedMs = Local((date + QLatin1String(to)).toLatin1().constData());
      s.kind = QLatin1String(kind);
      s.sent = int((s.endedMs - s.beganMs) / 1000);
      s.failed = int(s.sent * loss / 100.0 + 0.5);
      s.lossPct = 100.0 * s.failed / s.sent;
      s.rttMedianUs = medianUs;
      s.rttP95Us = p95Us;
      s.worstLossPct = loss * 1.7;
      s.worstMedianUs = medianUs * 13 / 10;
      return s;
    };
    Fixture::Spell evening = spell(1, "20:10:00", "21:40:00", "loss", 7.0, 14600, 19800);
    evening.where = where("beyond_provider", 5400, 5400, 5400);
    db.AddSpell(evening);
    db.AddSpell(spell(3, "18:30:00", "19:05:00", "latency", 0.4, 182000, 321000));
    db.AddSpell(spell(5, "22:40:00", "23:00:00", "both", 9.5, 96000, 240000));
  }
  // The week, and its three days from Tuesday, whose page holds the split,
  // the outages with their verdicts and the spells together.
  struct Form {
    halvex::ReportFormat format;
    const char* name;
    QDate since, until;
  };
  for (const Form& form :
       {Form{halvex::ReportFormat::Pdf, "report.pdf", QDate(2026, 6, 1), QDate(2026, 6, 7)},
        Form{halvex::ReportFormat::Text, "report.txt", QDate(2026, 6, 1), QDate(2026, 6, 7)},
        Form{halvex::ReportFormat::Pdf, "report-days.pdf", QDate(2026, 6, 2), QDate(2026, 6, 4)}}) {
    const auto& [format, name, since, until] = form;
    halvex::ReportRequest request;
    request.databasePath = database;
    request.since = since;
    request.until = until;
    request.nowMs = Local("2026-06-08 09:00:00");
    request.format = format;
    request.outputPath = folder.filePath(QLatin1String(name));
    const halvex::ReportBuild build = halvex::BuildReport(request);
    if (!build.report) {
      std::fprintf(stderr, "%s\n", qPrintable(build.error));
      return 1;
    }
    QFile out(request.outputPath);
    if (!out.open(QIODevice::WriteOnly) || out.write(halvex::RenderReport(*build.report)) < 0)
      return 1;
  }
  return 0;
}
