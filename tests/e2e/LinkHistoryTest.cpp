// The real program against a host in a namespace of the test's own whose
// link goes down: what the log says, the echo history keeps, the report
// counts and the graph draws must be one story. Also the history after the
// program is killed outright.
#include <gtest/gtest.h>
#include <signal.h>

#include <QColor>
#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <vector>

#include "DesktopFixture.h"
#include "net/NetNamespace.h"

namespace halvex::e2e {
namespace {

constexpr const char* kHost = test::RoutedHostBed::kHostAddress;

// One outage as the log tells it, to the second.
struct LoggedOutage {
  QDateTime start, end;
};

// "dd/mm/yy HH:MM:SS" in local time.
QDateTime LogStamp(const QString& text) {
  QDateTime when = QDateTime::fromString(text, QStringLiteral("dd/MM/yy HH:mm:ss"));
  if (when.isValid() && when.date().year() < 2000) when = when.addYears(100);
  return when;
}

std::vector<LoggedOutage> LoggedOutages(const QString& log) {
  static const QRegularExpression record(
      QStringLiteral("Error was started at: (\\S+ \\S+)\r\n +Ping was OK at: (\\S+ \\S+)\r\n"));
  std::vector<LoggedOutage> outages;
  for (auto it = record.globalMatch(log); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    outages.push_back({LogStamp(m.captured(1)), LogStamp(m.captured(2))});
  }
  return outages;
}

struct ProgramOutput {
  int status = -1;  // -1: killed, crashed or timed out
  QString out, err;
};

// The environment of a program with no display: the folder's echo history
// and state, nothing of the test's X server.
QProcessEnvironment NoDisplay(const QString& folder) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    environment.remove(QString::fromLatin1(name));
  environment.insert(QStringLiteral("XDG_DATA_HOME"), folder + QStringLiteral("/.data"));
  environment.insert(QStringLiteral("XDG_STATE_HOME"), folder + QStringLiteral("/.state"));
  environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
  return environment;
}

ProgramOutput Run(const QString& program, const QStringList& arguments,
                  const QProcessEnvironment& environment) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(program, arguments);
  ProgramOutput output;
  if (!process.waitForFinished(30000)) {
    process.kill();
    process.waitForFinished(5000);
    return output;
  }
  if (process.exitStatus() == QProcess::NormalExit) output.status = process.exitCode();
  output.out = QString::fromUtf8(process.readAllStandardOutput());
  output.err = QString::fromUtf8(process.readAllStandardError());
  return output;
}

// One answer of the sqlite3 shell, trimmed.
QString Sql(const QString& database, const QString& query) {
  const ProgramOutput output =
      Run(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), database, query},
          QProcessEnvironment::systemEnvironment());
  return output.status == 0 ? output.out.trimmed()
                            : QStringLiteral("sqlite3 failed: ") + output.err;
}

QString HistoryFile(const QString& folder) {
  return folder + QStringLiteral("/.data/halvex/history.sqlite");
}

// The rows of a CSV report past its header; no field of these reports
// holds a comma.
QList<QStringList> CsvRows(const QString& csv) {
  QList<QStringList> rows;
  const QStringList lines = csv.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  for (qsizetype i = 1; i < lines.size(); ++i) rows.append(lines[i].split(u','));
  return rows;
}

// The CSV report of yesterday and today (a run may cross midnight), made
// by the program as a user would ask for it; its file's text in `out`.
ProgramOutput Report(const QString& folder, const QStringList& extra) {
  const QString today = QDate::currentDate().toString(Qt::ISODate);
  const QString yesterday = QDate::currentDate().addDays(-1).toString(Qt::ISODate);
  const QString file = folder + QStringLiteral("/report.csv");
  ProgramOutput output =
      Run(QStringLiteral(HALVEX_PROGRAM),
          QStringList{QStringLiteral("--report"), QStringLiteral("--host"),
                      QString::fromLatin1(kHost), QStringLiteral("--since"), yesterday,
                      QStringLiteral("--until"), today, QStringLiteral("--format"),
                      QStringLiteral("csv"), QStringLiteral("--output"), file} +
              extra,
          NoDisplay(folder));
  output.out = ReadText(file);
  return output;
}

// The run's timeout, as the history keeps it.
qint64 TimeoutMs(const QString& folder) {
  return Sql(HistoryFile(folder), QStringLiteral("SELECT timeout_ms FROM runs")).toLongLong();
}

// The report's outages end where the log's records say, to the second, and
// begin when the first failed echo was sent: up to the run's timeout before
// the error-start record, written when that echo was judged. Its echoes are
// the footer's counts.
void ExpectReportAgreesWithLog(const QString& folder, const QString& log) {
  const std::vector<LoggedOutage> logged = LoggedOutages(log);
  const qint64 timeoutMs = TimeoutMs(folder);
  const ProgramOutput outages = Report(folder, {});
  ASSERT_EQ(outages.status, 0) << outages.err.toStdString();
  const QList<QStringList> rows = CsvRows(outages.out);
  ASSERT_EQ(rows.size(), qsizetype(logged.size())) << outages.out.toStdString();
  int failedInOutages = 0;
  for (size_t i = 0; i < logged.size(); ++i) {
    const QStringList& row = rows[qsizetype(i)];
    // The path's columns follow: probed by default, so a verdict is there.
    ASSERT_EQ(row.size(), 15) << row.join(u',').toStdString();
    EXPECT_TRUE(QStringList({"unknown", "local_link", "own_network", "provider",
                             "beyond_provider"})
                    .contains(row[8]))
        << row.join(u',').toStdString();
    const QDateTime start = QDateTime::fromString(row[2], Qt::ISODate);
    const QDateTime end = QDateTime::fromString(row[3], Qt::ISODate);
    EXPECT_LE(start.toSecsSinceEpoch(), logged[i].start.toSecsSinceEpoch())
        << row[2].toStdString() << " against the log's " << log.toStdString();
    EXPECT_GE(start.toMSecsSinceEpoch(), logged[i].start.toMSecsSinceEpoch() - timeoutMs - 1000)
        << row[2].toStdString() << " against the log's " << log.toStdString();
    EXPECT_EQ(end.toSecsSinceEpoch(), logged[i].end.toSecsSinceEpoch())
        << row[3].toStdString() << " against the log's " << log.toStdString();
    EXPECT_EQ(row[7], QStringLiteral("no"));
    failedInOutages += row[6].toInt();
  }
  const Statistics footer = FooterStatistics(log);
  // Every failed echo belongs to an outage.
  EXPECT_EQ(failedInOutages, footer.fail);

  const ProgramOutput days = Report(folder, {QStringLiteral("--days")});
  ASSERT_EQ(days.status, 0) << days.err.toStdString();
  int sent = 0, failed = 0;
  for (const QStringList& row : CsvRows(days.out)) {
    ASSERT_EQ(row.size(), 18) << row.join(u',').toStdString();
    sent += row[10].toInt();
    failed += row[11].toInt();
  }
  EXPECT_EQ(sent, footer.total) << days.out.toStdString();
  EXPECT_EQ(failed, footer.fail) << days.out.toStdString();
}

// The history's own rows: one run, its counts, its outages: each ends at
// the log's record to the second, and begins when its first failed echo was
// sent, at most the run's timeout before the second its record names.
void ExpectHistoryAgreesWithLog(const QString& folder, const QString& log) {
  const QString file = HistoryFile(folder);
  const Statistics footer = FooterStatistics(log);
  EXPECT_EQ(Sql(file, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
  EXPECT_EQ(Sql(file, QStringLiteral("SELECT count(*) FROM runs")), QStringLiteral("1"));
  EXPECT_EQ(Sql(file, QStringLiteral("SELECT total || ' ' || answered || ' ' || failed FROM runs")),
            QStringLiteral("%1 %2 %3").arg(footer.total).arg(footer.pass).arg(footer.fail));
  EXPECT_EQ(Sql(file, QStringLiteral("SELECT sum(sent) || ' ' || sum(failed) FROM samples")),
            QStringLiteral("%1 %2").arg(footer.total).arg(footer.fail));
  const std::vector<LoggedOutage> logged = LoggedOutages(log);
  const QStringList rows =
      Sql(file, QStringLiteral("SELECT started_ms, ended_ms / 1000 FROM outages "
                               "ORDER BY started_ms"))
          .split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(rows.size(), qsizetype(logged.size())) << rows.join(u' ').toStdString();
  const qint64 timeoutMs = TimeoutMs(folder);
  for (size_t i = 0; i < logged.size(); ++i) {
    const qint64 startedMs = rows[qsizetype(i)].section(u'|', 0, 0).toLongLong();
    const qint64 recordMs = logged[i].start.toMSecsSinceEpoch();
    EXPECT_LT(startedMs, recordMs + 1000) << rows[qsizetype(i)].toStdString();
    EXPECT_GE(startedMs, recordMs - timeoutMs - 100) << rows[qsizetype(i)].toStdString();
    EXPECT_EQ(rows[qsizetype(i)].section(u'|', 1).toLongLong(), logged[i].end.toSecsSinceEpoch());
  }
}

// Runs of a colour along one row of an RGB picture: [left, width].
struct ColourRun {
  int left = 0, width = 0;
};

std::vector<ColourRun> RunsOf(const QByteArray& rgb, int width, int y, QRgb colour) {
  std::vector<ColourRun> runs;
  for (int x = 0; x < width; ++x) {
    const char* p = rgb.constData() + (qsizetype(y) * width + x) * 3;
    const bool match = quint8(p[0]) == qRed(colour) && quint8(p[1]) == qGreen(colour) &&
                       quint8(p[2]) == qBlue(colour);
    if (!match) continue;
    if (!runs.empty() && runs.back().left + runs.back().width == x)
      ++runs.back().width;
    else
      runs.push_back({x, 1});
  }
  return runs;
}

class LinkHistory : public Desktop {
 protected:
  void SetUp() override {
    Desktop::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const QString why = test::NetTestBedUnavailable();
    if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
    bed_ = std::make_unique<test::RoutedHostBed>();
  }
  // The far link down for `downMs`, then up for `upMs`.
  void LinkDown(int downMs, int upMs) const {
    bed_->SetFarLinkUp(false);
    QThread::msleep(downMs);
    bed_->SetFarLinkUp(true);
    QThread::msleep(upMs);
  }
  std::unique_ptr<test::RoutedHostBed> bed_;
};

// The window's run with two outages (10 s and 3 s): the log's two records,
// the history's rows, the report, and the graph's two red bands whose
// widths keep the outages' proportions on the clock axis.
TEST_F(LinkHistory, WindowRunWithTwoOutagesAgreesInLogHistoryReportAndGraph) {
  Halvex app(*x_, folder_.path(), InsideNamespace(bed_->client));
  StartQuickRunTo(app, QString::fromLatin1(kHost));
  QThread::msleep(1500);
  LinkDown(10000, 3000);
  LinkDown(3000, 2000);

  // Ctrl+G during the run opens the graph of this host; its last ten
  // minutes, zoomed in five steps (to about 80 s) with the keyboard.
  x_->Key(QStringLiteral("ctrl+g"));
  const QString graph = x_->WaitForWindow(QStringLiteral("^Halvex graph - ") + kHost);
  x_->Focus(graph);
  x_->Click(graph, 50, 21);  // "10 minutes"
  for (int step = 0; step < 5; ++step) x_->Key(QStringLiteral("plus"));
  // The pointer away from the plot: no hover line over the bands.
  x_->Xdotool({QStringLiteral("mousemove"), QStringLiteral("1020"), QStringLiteral("760")});
  QThread::msleep(2000);
  Shot(QStringLiteral("graph-two-outages"));
  const QString geometry =
      x_->Xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), graph});
  const int width =
      QRegularExpression(QStringLiteral("WIDTH=(\\d+)")).match(geometry).captured(1).toInt();
  const int height =
      QRegularExpression(QStringLiteral("HEIGHT=(\\d+)")).match(geometry).captured(1).toInt();
  ASSERT_GT(width, 300) << geometry.toStdString();
  const QByteArray rgb = x_->Pixels(graph, 0, 0, width, height);
  ASSERT_EQ(rgb.size(), qsizetype(width) * height * 3);
  // Out of the way of the main window's Exit button (there is no window
  // manager to raise it).
  x_->Xdotool({QStringLiteral("windowunmap"), graph});

  x_->Focus(app.Window());
  StopWithEsc();
  ExitWithButton(app);
  const QString log = Log();
  ASSERT_EQ(LoggedOutages(log).size(), 2u) << log.toStdString();
  ASSERT_EQ(log.count(QStringLiteral("Error # ")), 2) << log.toStdString();
  ExpectHistoryAgreesWithLog(folder_.path(), log);
  ExpectReportAgreesWithLog(folder_.path(), log);

  // The outages to the millisecond, as the graph had them.
  std::vector<std::pair<qint64, qint64>> outages;
  for (const QString& row :
       Sql(HistoryFile(folder_.path()),
           QStringLiteral("SELECT started_ms, ended_ms FROM outages ORDER BY started_ms"))
           .split(u'\n'))
    outages.emplace_back(row.section(u'|', 0, 0).toLongLong(), row.section(u'|', 1).toLongLong());
  ASSERT_EQ(outages.size(), 2u);

  // The row that crosses the most of the outage colour is inside the plot.
  const QRgb outageColour = qRgb(255, 196, 196);
  std::vector<ColourRun> bands;
  int most = 0;
  for (int y = 0; y < height; ++y) {
    const std::vector<ColourRun> runs = RunsOf(rgb, width, y, outageColour);
    int sum = 0;
    for (const ColourRun& run : runs) sum += run.width;
    if (sum > most) {
      most = sum;
      bands = runs;
    }
  }
  ASSERT_EQ(bands.size(), 2u) << "red bands in the graph's widest row: " << bands.size();
  // The clock axis's scale, from the distance between the two starts.
  const double pxPerSecond =
      (bands[1].left - bands[0].left) * 1000.0 / double(outages[1].first - outages[0].first);
  EXPECT_GT(pxPerSecond, 5) << "not zoomed in";
  for (size_t i = 0; i < 2; ++i) {
    const double seconds = double(outages[i].second - outages[i].first) / 1000;
    EXPECT_NEAR(bands[i].width, seconds * pxPerSecond, 3)
        << "band " << i << ": " << bands[i].width << " px for " << seconds << " s at "
        << pxPerSecond << " px/s";
  }
}

// The headless run, with no display at all: a link down for 5 s is one
// outage record, its lines on standard error, SIGTERM the footer and
// status 0, and the history and the report say the same as the log.
TEST_F(LinkHistory, HeadlessRunLinkDownForFiveSecondsThenSigterm) {
  const QString logPath = Path(QStringLiteral("headless.txt"));
  QProcess run;
  DieWithParent(run);
  run.setProcessEnvironment(NoDisplay(folder_.path()));
  run.setWorkingDirectory(folder_.path());
  run.start(QStringLiteral("ip"),
            {QStringLiteral("netns"), QStringLiteral("exec"), bed_->client.Name(),
             QStringLiteral(HALVEX_PROGRAM), QStringLiteral("--headless"), QStringLiteral("--host"),
             QString::fromLatin1(kHost), QStringLiteral("--timeout"), QStringLiteral("200"),
             QStringLiteral("--interval"), QStringLiteral("5"), QStringLiteral("--log"), logPath});
  ASSERT_TRUE(run.waitForStarted(10000));
  ASSERT_TRUE(LogReaches(kStarted, 1, 8000, QStringLiteral("headless.txt")))
      << QString::fromLocal8Bit(run.readAllStandardError()).toStdString();
  QThread::msleep(1500);
  LinkDown(5000, 0);
  ASSERT_TRUE(
      LogReaches(QStringLiteral("Ping was OK at: "), 1, 8000, QStringLiteral("headless.txt")));
  QThread::msleep(1000);
  ::kill(static_cast<pid_t>(run.processId()), SIGTERM);
  ASSERT_TRUE(run.waitForFinished(5000)) << "SIGTERM did not end the headless run";
  EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(run.exitCode(), 0);

  const QString log = ReadText(logPath);
  EXPECT_EQ(log.count(kStarted), 1);
  EXPECT_EQ(log.count(QStringLiteral("Error # ")), 1) << log.toStdString();
  EXPECT_TRUE(QRegularExpression(StreakPattern(kTimedOutOrUnreachable)).match(log).hasMatch())
      << log.toStdString();
  EXPECT_EQ(log.count(kStopped), 1);
  EXPECT_GT(FooterStatistics(log).pass, 10);

  const QString err = QString::fromLocal8Bit(run.readAllStandardError());
  EXPECT_EQ(err.count(QStringLiteral("Error # ")), 1) << err.toStdString();
  EXPECT_EQ(err.count(QStringLiteral("Ping was OK at: ")), 1) << err.toStdString();

  ExpectHistoryAgreesWithLog(folder_.path(), log);
  ExpectReportAgreesWithLog(folder_.path(), log);
}

// Killed outright mid-run, the program leaves a history that passes the
// integrity check and misses at most the last two seconds.
TEST_F(Desktop, KilledMidRunTheHistoryIsWholeAndMissesAtMostTwoSeconds) {
  Halvex app(*x_, folder_.path());
  StartQuickRunTo(app, QStringLiteral("127.0.0.1"));
  const qint64 startedS = QDateTime::currentSecsSinceEpoch();
  QThread::msleep(4500);
  const qint64 killedS = QDateTime::currentSecsSinceEpoch();
  app.Signal(SIGKILL);
  ASSERT_TRUE(app.WaitForEnd(5000));
  const QString file = HistoryFile(folder_.path());
  EXPECT_EQ(Sql(file, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
  EXPECT_EQ(Sql(file, QStringLiteral("SELECT count(*) FROM runs")), QStringLiteral("1"));
  const qint64 first = Sql(file, QStringLiteral("SELECT min(start_s) FROM samples")).toLongLong();
  const qint64 last = Sql(file, QStringLiteral("SELECT max(start_s) FROM samples")).toLongLong();
  EXPECT_LE(first, startedS + 1);
  EXPECT_GE(last, killedS - 2) << "the last recorded second is " << killedS - last
                               << " s before the kill";
  EXPECT_EQ(Sql(file, QStringLiteral("SELECT sum(failed) FROM samples")), QStringLiteral("0"));
}

}  // namespace
}  // namespace halvex::e2e
