// The report of a file whose minutes keep their seconds' round trips is the
// report of the seconds themselves: the same file is reported as an older
// Halvex left it (version 2, every second read), then upgraded and reported
// again from a row a minute, and every figure and every byte of the text,
// CSV and HTML forms must agree.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>

#include "BerlinHistory.h"
#include "report/Report.h"
#include "report/ReportOutput.h"
#include "store/HistoryDatabase.h"
#include "store/HistorySchema.h"
#include "store/MinuteRollup.h"
#include "store/SqliteStatement.h"

namespace halvex {
namespace {

using test::Local;
using test::ReportHistoryFixture;
using test::Second;

// The first value of a query's first row as text; empty when there is none.
QString One(const QString& path, const char* sql) {
  sqlite3* db = nullptr;
  QString value;
  if (sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK) {
    SqliteStatement s(db, sql);
    if (s.Step() == SQLITE_ROW) value = s.Text(0);
  }
  sqlite3_close(db);
  return value;
}

bool Execute(const QString& path, const char* sql) {
  sqlite3* db = nullptr;
  const bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
                  ExecuteSql(db, sql) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

// Brings the fixture's file (version 1) to version 2 as that version's
// Halvex left it: a minutes table without the round trips of its seconds.
bool MakeVersionTwo(const QString& path) {
  sqlite3* db = nullptr;
  const bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
                  ExecuteSql(db, "BEGIN") == SQLITE_OK &&
                  ExecuteSql(db, kMinutesTableSql) == SQLITE_OK &&
                  RollUpAllMinutesOfVersion2(db) == SQLITE_OK &&
                  ExecuteSql(db, "PRAGMA user_version = 2; COMMIT") == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

bool Upgrade(const QString& path) {
  HistoryDatabase db;
  return db.Open(path, 1000, QDateTime::fromMSecsSinceEpoch(test::BerlinNow())).opened;
}

// Several echoes a second at the minute's edges: rows of 3 echoes with one
// failed, a run starting and stopping mid-minute, a second run starting in
// the minute the first stopped in, folded minutes, and a minute of nothing
// but failures.
void FillRaggedRuns(ReportHistoryFixture& db) {
  ReportHistoryFixture::Run a;
  a.startedMs = Local("2026-03-31 10:00:17");
  a.stoppedMs = Local("2026-03-31 10:05:43");
  const std::int64_t runA = db.AddRun(a);
  for (std::int64_t s = Second("2026-03-31 10:00:17"); s < Second("2026-03-31 10:05:43"); ++s) {
    if (s % 60 == 30) {
      db.AddSample(runA, s, 1, 3, 3, std::nullopt, std::nullopt, std::nullopt);
      continue;
    }
    const std::int64_t rtt = 15000 + (s * 7919) % 4000;
    db.AddSample(runA, s, 1, 3, s % 7 == 0 ? 1 : 0, rtt - 300, rtt, rtt + 900);
  }
  ReportHistoryFixture::Run b;
  b.startedMs = Local("2026-03-31 10:05:50");
  b.stoppedMs = Local("2026-03-31 10:09:10");
  const std::int64_t runB = db.AddRun(b);
  db.AddSeconds(runB, Second("2026-03-31 10:05:50"), Second("2026-03-31 10:09:10"),
                Second("2026-03-31 10:07:00"), Second("2026-03-31 10:08:00"), 40000, 13);
  // Folded hours of an older run, one minute of them answered by nothing.
  ReportHistoryFixture::Run c;
  c.startedMs = Local("2026-03-31 06:00:00");
  c.stoppedMs = Local("2026-03-31 08:00:00");
  const std::int64_t runC = db.AddRun(c);
  for (std::int64_t m = Second("2026-03-31 06:00:00"); m < Second("2026-03-31 08:00:00"); m += 60) {
    if (m % 3600 == 600)
      db.AddSample(runC, m, 60, 60, 60, std::nullopt, std::nullopt, std::nullopt);
    else
      db.AddSample(runC, m, 60, 60, m % 5, 9000, 11000 + m % 3000, 25000 + m % 777);
  }
}

void FillBerlin(ReportHistoryFixture&) {}  // made by MakeBerlinHistory

struct Case {
  const char* name;
  void (*fill)(ReportHistoryFixture&);  // FillBerlin: the Berlin history
  QDate since, until;
  const char* from;  // a span cut mid-minute; nullptr: whole days
  const char* to;
  const char* now;  // when the report is made
};

class ReportMinutesTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    test::UseBerlinTime();
    ASSERT_TRUE(folder_.isValid());
    path_ = folder_.filePath(QStringLiteral("history.sqlite"));
    const Case& c = GetParam();
    if (c.fill == FillBerlin) {
      ASSERT_TRUE(test::MakeBerlinHistory(path_));
    } else {
      ReportHistoryFixture db(path_);
      ASSERT_TRUE(db.Ok());
      db.Begin();
      c.fill(db);
      db.Commit();
    }
  }
  ReportRequest Request(ReportFormat format) const {
    const Case& c = GetParam();
    ReportRequest request;
    request.databasePath = path_;
    request.since = c.since;
    request.until = c.until;
    if (c.from) request.fromMs = Local(c.from);
    if (c.to) request.toMs = Local(c.to);
    request.nowMs = Local(c.now);
    request.format = format;
    return request;
  }
  QTemporaryDir folder_;
  QString path_;
};

void ExpectSameDay(const ReportDay& got, const ReportDay& want, const std::string& what) {
  EXPECT_EQ(got.window.date, want.window.date) << what;
  EXPECT_EQ(got.sent, want.sent) << what;
  EXPECT_EQ(got.failed, want.failed) << what;
  EXPECT_EQ(got.roundTrips.medianUs, want.roundTrips.medianUs) << what;
  EXPECT_EQ(got.roundTrips.p95Us, want.roundTrips.p95Us) << what;
  EXPECT_EQ(got.roundTrips.maxUs, want.roundTrips.maxUs) << what;
  EXPECT_EQ(got.watchedMs, want.watchedMs) << what;
  EXPECT_EQ(got.downtimeMs, want.downtimeMs) << what;
}

TEST_P(ReportMinutesTest, TheMinutesGiveTheFiguresOfTheSeconds) {
  ASSERT_TRUE(MakeVersionTwo(path_));
  const ReportBuild before = BuildReport(Request(ReportFormat::Text));
  ASSERT_TRUE(before.report) << before.error.toStdString();
  QList<QByteArray> formsBefore;
  for (ReportFormat format : {ReportFormat::Text, ReportFormat::Csv, ReportFormat::Html})
    formsBefore.append(RenderReport(*BuildReport(Request(format)).report));

  ASSERT_TRUE(Upgrade(path_));
  ASSERT_EQ(One(path_, "PRAGMA user_version"), QString::number(kHistorySchemaVersion));
  // Every minute now keeps its seconds: the report reads those.
  ASSERT_EQ(One(path_, "SELECT COUNT(*) FROM minutes WHERE median_pairs IS NULL"),
            QStringLiteral("0"));
  const ReportBuild after = BuildReport(Request(ReportFormat::Text));
  ASSERT_TRUE(after.report) << after.error.toStdString();

  ASSERT_EQ(after.report->hosts.size(), before.report->hosts.size());
  for (qsizetype h = 0; h < before.report->hosts.size(); ++h) {
    const HostReport& want = before.report->hosts[h];
    const HostReport& got = after.report->hosts[h];
    ASSERT_EQ(got.days.size(), want.days.size());
    for (qsizetype d = 0; d < want.days.size(); ++d)
      ExpectSameDay(got.days[d], want.days[d],
                    want.days[d].window.date.toString(Qt::ISODate).toStdString());
    ExpectSameDay(got.total, want.total, "total");
  }
  // The same bytes, but for the schema version the report names, which is
  // the file's own.
  int i = 0;
  for (ReportFormat format : {ReportFormat::Text, ReportFormat::Csv, ReportFormat::Html}) {
    QByteArray want = formsBefore[i++];
    if (format != ReportFormat::Csv) {
      EXPECT_EQ(want.count("the echo history (schema version 2)"), 1) << "form " << i;
      want.replace(
          "the echo history (schema version 2)",
          "the echo history (schema version " + QByteArray::number(kHistorySchemaVersion) + ")");
    }
    EXPECT_EQ(RenderReport(*BuildReport(Request(format)).report), want) << "form " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportMinutesTest,
    ::testing::Values(
        // Across midnight, a sleep, the night of 23 hours, runs stopped and
        // killed mid-outage.
        Case{"SpringChange", FillBerlin, QDate(2026, 3, 28), QDate(2026, 3, 30), nullptr, nullptr,
             "2026-04-01 12:00:00"},
        // The graph's span, cut mid-minute at both ends.
        Case{"CutSpan", FillBerlin, QDate(2026, 3, 28), QDate(2026, 3, 29), "2026-03-28 21:13:27",
             "2026-03-29 05:41:09", "2026-04-01 12:00:00"},
        // Made while the last day runs, mid-minute.
        Case{"MadeMidMinute", FillBerlin, QDate(2026, 3, 30), QDate(2026, 3, 30), nullptr, nullptr,
             "2026-03-30 08:31:45"},
        Case{"RaggedRuns", FillRaggedRuns, QDate(2026, 3, 31), QDate(2026, 3, 31), nullptr, nullptr,
             "2026-04-01 12:00:00"},
        Case{"RaggedRunsCut", FillRaggedRuns, QDate(2026, 3, 31), QDate(2026, 3, 31),
             "2026-03-31 07:30:30", "2026-03-31 10:06:20", "2026-04-01 12:00:00"}),
    [](const auto& info) { return info.param.name; });

// A minute whose packed round trips are valid but not its seconds' shows
// that the report reads them: its figures move.
TEST(ReportMinutesTest, TheReportReadsThePackedMinutes) {
  test::UseBerlinTime();
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("history.sqlite"));
  {
    ReportHistoryFixture db(path);
    ASSERT_TRUE(db.Ok());
    db.Begin();
    ReportHistoryFixture::Run run;
    run.startedMs = Local("2026-03-31 10:00:00");
    run.stoppedMs = Local("2026-03-31 10:10:00");
    db.AddSeconds(db.AddRun(run), Second("2026-03-31 10:00:00"), Second("2026-03-31 10:10:00"));
    db.Commit();
  }
  ASSERT_TRUE(Upgrade(path));
  ReportRequest request;
  request.databasePath = path;
  request.since = request.until = QDate(2026, 3, 31);
  request.nowMs = Local("2026-04-01 12:00:00");
  EXPECT_EQ(BuildReport(request).report->hosts[0].days[0].roundTrips.medianUs, 20000);
  // Ten minutes, each of 60 answers at 90 ms instead of 20: layout 1, then
  // the median 90000 (zigzag 180000: a0 fe 0a) and 60 answers (3c).
  ASSERT_TRUE(Execute(path, "UPDATE minutes SET median_pairs = X'01a0fe0a3c'"));
  const ReportBuild build = BuildReport(request);
  ASSERT_TRUE(build.report) << build.error.toStdString();
  EXPECT_EQ(build.report->hosts[0].days[0].roundTrips.medianUs, 90000);
  EXPECT_EQ(build.report->hosts[0].days[0].sent, 600);
}

}  // namespace
}  // namespace halvex
