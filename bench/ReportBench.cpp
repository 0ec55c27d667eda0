// How long a report takes from the history database's file: a month and a
// year of one echo a second as text, and a week as PDF. The databases are
// built here first (a year as the store keeps it: the last 31 days per
// second, the rest folded per minute, and the minutes table, whose folded
// minutes keep their seconds' round trips), then each report is timed from
// the file's opening to the last byte, as `halvex --report` does it.
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "BenchReport.h"
#include "ProcessCpuTime.h"
#include "ReportHistoryFixture.h"
#include "report/HistorySource.h"
#include "report/ReportOutput.h"
#include "store/HistorySchema.h"
#include "store/MinutePairs.h"
#include "store/MinuteRollup.h"
#include "store/SqliteStatement.h"

namespace {

using halvex::test::ReportHistoryFixture;
constexpr std::int64_t kDay = 86400;

// The round trip of second `s` of a run filled below, when it answered.
std::int64_t RoundTripOf(std::int64_t s) { return 12000 + s % 5000; }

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
    const std::int64_t rtt = RoundTripOf(s);
    if (down)
      db.AddSample(id, s, 1, 1, 1, std::nullopt, std::nullopt, std::nullopt);
    else
      db.AddSample(id, s, 1, 1, 0, rtt, rtt, rtt);
    ++s;
  }
  db.Commit();
}

// Gives each folded minute the pairs of its seconds, as folding keeps them
// (each answered second's round trip, one answer each, in order of median);
// the minute's own median stays. False when it could not be written.
bool KeepFoldedPairs(const QString& path, std::int64_t endS, int days) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
            halvex::ExecuteSql(db, "BEGIN") == SQLITE_OK;
  const std::int64_t startS = endS - days * kDay;
  std::vector<std::pair<std::int64_t, std::int64_t>> folded;  // run, minute
  {
    halvex::SqliteStatement minutes(db, "SELECT run_id, start_s FROM samples WHERE span_s = 60");
    while (ok && minutes.Step() == SQLITE_ROW) folded.emplace_back(minutes.Int(0), minutes.Int(1));
  }
  {
    halvex::SqliteStatement put(
        db, "UPDATE minutes SET median_pairs = ? WHERE run_id = ? AND start_s = ?");
    std::vector<halvex::MedianPair> pairs;
    for (const auto& [run, minute] : folded) {
      if (!ok) break;
      pairs.clear();
      for (std::int64_t s = minute; s < minute + 60; ++s)
        if ((s - startS) % 21600 >= 40) pairs.emplace_back(RoundTripOf(s), 1);
      std::sort(pairs.begin(), pairs.end());
      put.BindBlob(1, halvex::EncodeMinutePairs(pairs));
      put.Bind(2, run);
      put.Bind(3, minute);
      ok = put.Run() == SQLITE_DONE;
    }
  }
  ok = ok && halvex::ExecuteSql(db, "COMMIT") == SQLITE_OK;
  sqlite3_close(db);
  return ok;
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
  // As an earlier Halvex folded them (a pair a folded minute), then as
  // folding keeps them now (a pair a second).
  PrintFigure("year_one_pair_text_s",
              Time(year, endS, 365, halvex::ReportFormat::Text, &bytes, &cpu), 3);
  PrintFigure("year_one_pair_text_cpu_s", cpu, 3);
  if (!KeepFoldedPairs(year, endS, 365))
    std::fprintf(stderr, "the folded pairs were not written\n");
  PrintFigure("year_database_bytes", std::int64_t(QFileInfo(year).size()));
  PrintFigure("year_text_s", Time(year, endS, 365, halvex::ReportFormat::Text, &bytes, &cpu), 3);
  PrintFigure("year_text_cpu_s", cpu, 3);
  PrintFigure("year_text_bytes", std::int64_t(bytes));
  return 0;
}
