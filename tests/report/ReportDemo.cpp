// A small made-up week of history and its report, for the manual's picture
// (scripts/screenshot-report.sh): writes history.sqlite, report.pdf and
// report.txt into the folder given. Times are those of the TZ the script
// sets; nothing is pinged.
#include <QDir>
#include <QGuiApplication>
#include <cstdio>

#include "BerlinHistory.h"
#include "ReportHistoryFixture.h"
#include "report/ReportOutput.h"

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
  {
    halvex::test::ReportHistoryFixture db(database);
    if (!db.Ok()) return 1;
    db.Begin();
    // Evenings and weekends at home: a run each day from 08:00 to 23:00,
    // the laptop asleep over lunch, three outages in the week.
    for (int day = 0; day < 7; ++day) {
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
        db.AddOutage(id, failFrom + 120, failTo + 80, QStringLiteral("recovered"), run.failed,
                     day == 3 ? 11003 : 11010,
                     day == 3 ? QStringLiteral("Destination Host Unreachable")
                              : QStringLiteral("Request Timed Out"));
    }
    db.Commit();
  }
  for (const auto& [format, name] : {std::pair{halvex::ReportFormat::Pdf, "report.pdf"},
                                     std::pair{halvex::ReportFormat::Text, "report.txt"}}) {
    halvex::ReportRequest request;
    request.databasePath = database;
    request.since = QDate(2026, 6, 1);
    request.until = QDate(2026, 6, 7);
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
