// How long a report takes from the history database's file: a month and a
// year of one echo a second as text, and a week as PDF. The databases are
// built here first (a year as the store keeps it: the last 31 days per
// second, the rest folded per minute, and the minutes table), then each
// report is timed from the file's opening to the last byte, as
// `halvex --report` does it.
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>

#include "BenchReport.h"
#include "ProcessCpuTime.h"
#include "ReportHistoryFixture.h"
#include "report/HistorySource.h"
#include "report/ReportOutput.h"
#include "store/HistorySchema.h"
#include "store/MinuteRollup.h"
#include "store/SqliteStatement.h"

namespace {

using halvex::test::ReportHistoryFixture;
constexpr std::int64_t kDay = 86400;

// `days` of one echo a second up to `endS`, an outage of 40 s every six
// hours; seconds older than `foldAfterDays` are kept per minute.
void Fill(const QString& path, std::int64_t endS, int days, int foldAfterDays) {
  ReportHistoryFixture db(path);
  db.Begin();
  const std::int64_t startS = endS - days * kDay;
  ReportHistoryFixture::Run run;
  run.host = QStringLiteral("provider.example");
  run.startedMs = startS * 1000;
  run.stoppedMs = endS * 1000;
  run.total = int(days * kDay);
  const std::int64_t id = db.AddRun(run);
  const std::int64_t foldBeforeS = endS - foldAfterDays * kDay;
  for (std::int64_t s = startS; s < endS;) {
    const bool down = (s - startS) % 21600 < 40;
    if ((s - startS) % 21600 == 0)
      db.AddOutage(id, s * 1000, (s + 40) * 1000, QStringLiteral("recovered"), 40);
    if (s < foldBeforeS && (s - startS) % 60 == 0) {
      const int failed = down ? 40 : 0;
      db.AddSample(id, s, 60, 60, failed, 9000, 12000 + s % 5000, 30000 + s % 9000);
      s += 60;
      continue;
    }
    const std::int64_t rtt = 12000 + s % 5000;
    if (down)
      db.AddSample(id, s, 1, 1, 1, std::nullopt, std::nullopt, std::nullopt);
    else
      db.AddSample(id, s, 1, 1, 0, rtt, rtt, rtt);
    ++s;
  }
  db.Commit();
}

// Brings the fixture's file (version 1) to the current version as a user's
// file of version 2 gets there: the minutes as version 2 reckoned them, then
// the upgrade, whose seconds this returns (-1 when it failed); `cpu` gets
// its CPU seconds.
double Upgrade(const QString& path, double* cpu) {
  sqlite3* db = nullptr;
  double seconds = -1;
  if (sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
      halvex::ExecuteSql(db, "BEGIN") == SQLITE_OK &&
      halvex::ExecuteSql(db, halvex::kMinutesTableSql) == SQLITE_OK &&
      halvex::RollUpAllMinutesOfVersion2(db) == SQLITE_OK &&
      halvex::ExecuteSql(db, "PRAGMA user_version = 2; COMMIT") == SQLITE_OK) {
    QElapsedTimer timer;
    const double cpuBefore = halvex::bench::ProcessCpuSeconds();
    timer.start();
    QString error;
    if (halvex::UpgradeHistorySchema(db, &error))
      seconds = double(timer.nsecsElapsed()) / 1e9;
    else
      std::fprintf(stderr, "%s\n", qPrintable(error));
    *cpu = halvex::bench::ProcessCpuSeconds() - cpuBefore;
  }
  sqlite3_close(db);
  return seconds;
}

// Seconds from reading the file to the report's bytes; `cpu` gets the CPU
// seconds of the same stretch (on a busy machine the fairer figure).
double Time(const QString& path, std::int64_t endS, int days, halvex::ReportFormat format,
            qsizetype* bytes, double* cpu) {
  halvex::ReportRequest request;
  request.databasePath = path;
  const QDate last = QDateTime::fromSecsSinceEpoch(endS - 1, Qt::LocalTime).date();
  request.since = last.addDays(-(days - 1));
  request.until = last;
  request.nowMs = endS * 1000;
  request.format = format;
  QElapsedTimer timer;
  const double cpuBefore = halvex::bench::ProcessCpuSeconds();
  timer.start();
  const halvex::ReportBuild build = halvex::BuildReport(request);
  const QByteArray out = build.report ? halvex::RenderReport(*build.report) : QByteArray();
  const double seconds = double(timer.nsecsElapsed()) / 1e9;
  *cpu = halvex::bench::ProcessCpuSeconds() - cpuBefore;
  if (!build.report) std::fprintf(stderr, "%s\n", qPrintable(build.error));
  *bytes = out.size();
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QTemporaryDir folder;
  // Whole local days, ending at the last midnight.
  const std::int64_t endS =
      QDateTime(QDate::currentDate(), QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch();
  using halvex::bench::PrintFigure;
  qsizetype bytes = 0;
  double cpu = 0;

  const QString month = folder.filePath(QStringLiteral("month.sqlite"));
  Fill(month, endS, 31, 31);
  PrintFigure("month_upgrade_s", Upgrade(month, &cpu), 3);
  PrintFigure("month_upgrade_cpu_s", cpu, 3);
  {
    // Where the time goes: reading the rows alone.
    QElapsedTimer timer;
    const double cpuBefore = halvex::bench::ProcessCpuSeconds();
    timer.start();
    const halvex::HistoryReadResult read =
        halvex::ReadHistorySpan(month, QString(), (endS - 31 * kDay) * 1000, endS * 1000);
    PrintFigure("month_read_s", double(timer.nsecsElapsed()) / 1e9, 3);
    PrintFigure("month_read_cpu_s", halvex::bench::ProcessCpuSeconds() - cpuBefore, 3);
    PrintFigure("month_rows", std::int64_t(read.span ? read.span->samples.size() : 0));
  }
  PrintFigure("month_text_s", Time(month, endS, 31, halvex::ReportFormat::Text, &bytes, &cpu), 3);
  PrintFigure("month_text_cpu_s", cpu, 3);
  PrintFigure("month_text_bytes", std::int64_t(bytes));
  PrintFigure("week_pdf_s", Time(month, endS, 7, halvex::ReportFormat::Pdf, &bytes, &cpu), 3);
  PrintFigure("week_pdf_cpu_s", cpu, 3);
  PrintFigure("week_pdf_bytes", std::int64_t(bytes));

  // "month" as the argument leaves the year out (a quicker look).
  if (argc > 1 && qstrcmp(argv[1], "month") == 0) return 0;
  const QString year = folder.filePath(QStringLiteral("year.sqlite"));
  Fill(year, endS, 365, 31);
  PrintFigure("year_upgrade_s", Upgrade(year, &cpu), 3);
  PrintFigure("year_upgrade_cpu_s", cpu, 3);
  PrintFigure("year_database_bytes", std::int64_t(QFileInfo(year).size()));
  PrintFigure("year_text_s", Time(year, endS, 365, halvex::ReportFormat::Text, &bytes, &cpu), 3);
  PrintFigure("year_text_cpu_s", cpu, 3);
  PrintFigure("year_text_bytes", std::int64_t(bytes));
  return 0;
}
