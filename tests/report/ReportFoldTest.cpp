// A day's report is the same whenever it is made: before and after the
// day's seconds are folded into minutes (the recorder folds by the clock, so
// the clock is moved 32 days on), the text, CSV and HTML forms agree byte
// for byte, the downtime's split by where the path broke and the degraded
// spells included. And the weighted median's rule at an exact half, in a folded
// minute and in the report alike.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include "BerlinHistory.h"
#include "report/Report.h"
#include "report/ReportOutput.h"
#include "store/HistoryDatabase.h"
#include "store/HistoryRecorder.h"
#include "store/SampleFolding.h"
#include "store/SqliteStatement.h"
#include "support/Recorders.h"

namespace halvex {
namespace {

using test::Local;
using test::ReportHistoryFixture;
using test::Second;

QString One(const QString& path, const QByteArray& sql) {
  sqlite3* db = nullptr;
  QString value;
  if (sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK) {
    SqliteStatement s(db, sql.constData());
    if (s.Step() == SQLITE_ROW) value = s.Text(0);
  }
  sqlite3_close(db);
  return value;
}

// A day of one host, 2026-03-31: one to three echoes a second with round
// trips spread from 12 to 21 ms and a spike every 97th second, a failure
// now and then, an outage of five minutes, half an hour asleep, and an hour
// Halvex was not running between two runs. Returns the outage's id.
std::int64_t FillDay(ReportHistoryFixture& db) {
  ReportHistoryFixture::Run a;
  a.startedMs = Local("2026-03-31 00:00:00");
  a.stoppedMs = Local("2026-03-31 18:00:00");
  ReportHistoryFixture::Run b = a;
  b.startedMs = Local("2026-03-31 19:00:00");
  b.stoppedMs = Local("2026-04-01 00:00:00");
  const std::int64_t runA = db.AddRun(a), runB = db.AddRun(b);
  const std::int64_t outageFrom = Second("2026-03-31 10:00:00"),
                     outageTo = Second("2026-03-31 10:05:00");
  const std::int64_t sleepFrom = Second("2026-03-31 03:00:00"),
                     sleepTo = Second("2026-03-31 03:30:00");
  for (std::int64_t s = Second("2026-03-31 00:00:00"); s < Second("2026-04-01 00:00:00"); ++s) {
    if ((s >= sleepFrom && s < sleepTo) ||
        (s >= Second("2026-03-31 18:00:00") && s < Second("2026-03-31 19:00:00")))
      continue;
    const std::int64_t run = s < Second("2026-03-31 18:00:00") ? runA : runB;
    const std::int32_t sent = 1 + std::int32_t(s % 3);
    if (s >= outageFrom && s < outageTo) {
      db.AddSample(run, s, 1, sent, sent, std::nullopt, std::nullopt, std::nullopt);
      continue;
    }
    const std::int32_t failed = s % 211 == 0 ? 1 : 0;
    const std::int64_t rtt = 12000 + (s * 7919) % 9000 + (s % 97 == 0 ? 60000 : 0);
    db.AddSample(run, s, 1, sent, failed, rtt - 700, rtt, rtt + 1500);
  }
  const std::int64_t outage =
      db.AddOutage(runA, Local("2026-03-31 10:00:00") + 250, Local("2026-03-31 10:05:00") + 250,
                   QStringLiteral("recovered"), 600);
  db.AddGap(runA, QStringLiteral("sleep"), Local("2026-03-31 03:00:00"),
            Local("2026-03-31 03:30:00"));
  return outage;
}

// What only a file of schema version 5 keeps: where the outage's path broke,
// and three degraded spells: one in the evening, one across the sleep and
// one across the hour Halvex was not running.
void AddVerdictAndSpells(const QString& path, std::int64_t outage) {
  ReportHistoryFixture db(path, ReportHistoryFixture::Existing{});
  ASSERT_TRUE(db.Ok());
  ReportHistoryFixture::Where where;
  where.kind = QStringLiteral("provider");
  where.gateway = QStringLiteral("192.168.1.1");
  where.gatewayProbes = where.gatewayAnswered = 300;
  where.providerHop = QStringLiteral("100.64.0.1");
  where.providerProbes = 300;
  db.SetOutageWhere(outage, where);
  const auto spell = [&](std::int64_t run, const char* from, const char* to, const char* kind) {
    ReportHistoryFixture::Spell s;
    s.runId = run;
    s.beganMs = Local(from);
    s.endedMs = Local(to) + 400;
    s.kind = QLatin1String(kind);
    s.sent = 600;
    s.failed = 42;
    s.lossPct = 7.0;
    s.rttMedianUs = 19000;
    s.rttP95Us = 88000;
    s.worstLossPct = 11.5;
    s.worstMedianUs = 21000;
    s.where = where;
    s.where->kind = QStringLiteral("beyond_provider");
    db.AddSpell(s);
  };
  spell(1, "2026-03-31 20:00:00", "2026-03-31 21:30:00", "both");
  spell(1, "2026-03-31 02:50:00", "2026-03-31 03:40:00", "loss");
  spell(1, "2026-03-31 17:45:00", "2026-03-31 18:00:00", "latency");
}

// A short run of another host at the clock's time: the recorder upgrades
// the file when it opens it and folds what the clock says is old.
void RecordARunAt(std::int64_t ms, const QString& path) {
  test::FixedClock clock(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
  HistoryRecorder recorder(path);
  RunStart start;
  start.started = clock.now;
  start.hostText = start.address = QStringLiteral("192.0.2.200");
  start.timeoutMs = start.intervalMs = 1000;
  recorder.RunStarted(start);
  recorder.EchoCounted(EchoOutcome{clock.now.addMSecs(100), 0, 5000});
  RunStop stop;
  stop.stopped = clock.now.addMSecs(1000);
  stop.total = stop.answered = 1;
  recorder.RunStopped(stop);
  ASSERT_TRUE(recorder.WaitUntilWritten(60'000));
  ASSERT_TRUE(recorder.Problem().isEmpty()) << recorder.Problem().toStdString();
}

TEST(ReportFoldTest, ADayReportsTheSameBeforeAndAfterItsSecondsAreFolded) {
  test::UseBerlinTime();
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("history.sqlite"));
  std::int64_t outage = 0;
  {
    ReportHistoryFixture db(path);
    ASSERT_TRUE(db.Ok());
    db.Begin();
    outage = FillDay(db);
    db.Commit();
  }
  const QByteArray daySeconds =
      "SELECT span_s || ':' || COUNT(*) FROM samples WHERE start_s >= " +
      QByteArray::number(Second("2026-03-31 00:00:00")) + " AND start_s < " +
      QByteArray::number(Second("2026-04-01 00:00:00")) + " GROUP BY span_s ORDER BY span_s";
  const std::int64_t made = Local("2026-04-01 12:00:00");
  RecordARunAt(made, path);  // brings the file to the current version
  ASSERT_EQ(One(path, daySeconds), QStringLiteral("1:81000"));
  AddVerdictAndSpells(path, outage);

  // The report's own moment stays the same: only the history changes.
  const auto render = [&](ReportFormat format, bool days) {
    ReportRequest request;
    request.databasePath = path;
    request.host = QStringLiteral("example.net");
    request.since = request.until = QDate(2026, 3, 31);
    request.nowMs = made;
    request.format = format;
    request.csvDays = days;
    const ReportBuild build = BuildReport(request);
    EXPECT_TRUE(build.report) << build.error.toStdString();
    return build.report ? RenderReport(*build.report) : QByteArray();
  };
  struct Form {
    const char* name;
    ReportFormat format;
    bool days;
    QByteArray before;
  };
  std::vector<Form> forms = {{"text", ReportFormat::Text, false, {}},
                             {"csv", ReportFormat::Csv, false, {}},
                             {"csv days", ReportFormat::Csv, true, {}},
                             {"html", ReportFormat::Html, false, {}}};
  for (Form& form : forms) {
    form.before = render(form.format, form.days);
    ASSERT_FALSE(form.before.isEmpty()) << form.name;
  }
  // The new figures are there to compare: 5:00 of the provider's downtime;
  // degraded time watched 1:30:00.4, 0:20:00.4 of the 0:50:00.4 across the
  // sleep, and the 0:15:00 before the run stopped: 2:05:00.8, so 2:05:01.
  const QString text = QString::fromUtf8(forms[0].before);
  EXPECT_TRUE(text.contains(QRegularExpression(
      QStringLiteral("\nTue 2026-03-31 +0:05:00 +0:00:00 +0:00:00 +0:05:00 +0:00:00 +0:00:00 "
                     "+2:05:01 +3\n"))))
      << text.toStdString();
  EXPECT_TRUE(text.contains(QLatin1String("Degraded spells: 3"))) << text.toStdString();

  RecordARunAt(made + 32LL * 86'400'000, path);
  ASSERT_EQ(One(path, daySeconds), QStringLiteral("60:1350")) << "the day's seconds are folded";

  for (const Form& form : forms)
    EXPECT_EQ(render(form.format, form.days), form.before) << form.name;
}

struct HalfCase {
  const char* name;
  // Each second of one minute: echoes sent, failed, the median round trip.
  std::vector<std::tuple<std::int32_t, std::int32_t, std::int64_t>> seconds;
  std::int64_t medianUs;
};

class WeightedHalfTest : public ::testing::TestWithParam<HalfCase> {};

// "The smallest value at or below which half of the answered echoes lie":
// of two values that split the answers evenly, the lower, whether the
// seconds are read, their minute, or the folded row.
TEST_P(WeightedHalfTest, TheMedianIsTheSmallestValueReachingHalfTheAnswers) {
  test::UseBerlinTime();
  const HalfCase& c = GetParam();
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("history.sqlite"));
  const std::int64_t minute = Second("2026-03-31 10:00:00");
  {
    ReportHistoryFixture db(path);
    ASSERT_TRUE(db.Ok());
    ReportHistoryFixture::Run run;
    run.startedMs = minute * 1000;
    run.stoppedMs = (minute + 60) * 1000;
    const std::int64_t id = db.AddRun(run);
    std::int64_t s = minute;
    for (const auto& [sent, failed, median] : c.seconds)
      db.AddSample(id, s++, 1, sent, failed, median, median, median);
  }
  ReportRequest request;
  request.databasePath = path;
  request.since = request.until = QDate(2026, 3, 31);
  request.nowMs = Local("2026-04-01 12:00:00");
  const auto reported = [&] {
    const ReportBuild build = BuildReport(request);
    EXPECT_TRUE(build.report) << build.error.toStdString();
    return build.report ? build.report->hosts[0].days[0].roundTrips.medianUs : std::nullopt;
  };
  const QByteArray minuteSql =
      "SELECT rtt_median_us FROM minutes WHERE start_s = " + QByteArray::number(minute);
  const QByteArray foldedSql = "SELECT rtt_median_us FROM samples WHERE span_s = 60";
  {
    HistoryDatabase db;
    ASSERT_TRUE(db.Open(path, 1000, QDateTime::fromMSecsSinceEpoch(request.nowMs)).opened);
  }
  EXPECT_EQ(reported(), c.medianUs) << "from the minute's seconds";
  EXPECT_EQ(One(path, minuteSql), QString::number(c.medianUs)) << "the minute";
  {
    HistoryDatabase db;
    ASSERT_TRUE(db.Open(path, 1000, QDateTime::fromMSecsSinceEpoch(request.nowMs)).opened);
    ASSERT_TRUE(FoldAll(db.Handle(), minute + 60).ok);
  }
  EXPECT_EQ(One(path, foldedSql), QString::number(c.medianUs)) << "the folded row";
  EXPECT_EQ(One(path, minuteSql), QString::number(c.medianUs)) << "the folded minute";
  EXPECT_EQ(reported(), c.medianUs) << "from the folded minute";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WeightedHalfTest,
    ::testing::Values(
        HalfCase{"TwoValuesSplitTheAnswersEvenly", {{1, 0, 3000}, {1, 0, 1000}}, 1000},
        HalfCase{"HalfReachedExactlyByTheLowest", {{2, 0, 3000}, {3, 0, 1000}, {1, 0, 2000}}, 1000},
        HalfCase{"FailuresWeighNothing", {{3, 2, 1000}, {2, 1, 3000}}, 1000},
        HalfCase{"HalfPassedOnlyByTheHigher", {{1, 0, 1000}, {3, 0, 3000}}, 3000},
        HalfCase{"AnOddNumberOfAnswers", {{1, 0, 3000}, {1, 0, 2000}, {1, 0, 1000}}, 2000}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace halvex
