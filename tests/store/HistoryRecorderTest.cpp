// The recorder's rows for scripted runs: per-second samples (a table of
// cases), the run's row, outages, gaps in watching, and the folding of
// seconds older than 31 days into minutes.
#include <gtest/gtest.h>

#include <QDir>
#include <algorithm>

#include "StoreFixture.h"
#include "store/HistoryRecorder.h"

namespace halvex {
namespace {

using test::Answer;
using test::At;
using test::Failure;
using test::kBaseMs;
using test::Rows;
using test::StartAt;
using test::StopAt;

struct Echo {
  std::int64_t atMs;  // after the run's start
  std::int32_t status;
  std::int64_t roundTripUs;
};

struct SecondsCase {
  const char* name;
  std::vector<Echo> echoes;
  // start_s after the run's start, sent, failed, min, median, max ("NULL" when none answered)
  std::vector<QStringList> rows;
  double medianTolerance = 0;  // share of the exact median
};

// A flood second: 1000 echoes, round trips spread unevenly between 80 us and
// about 40 ms, plus a failure every 97th.
std::vector<Echo> FloodSecond() {
  std::vector<Echo> echoes;
  for (int i = 0; i < 1000; ++i) {
    const std::int64_t us =
        80 + (static_cast<std::int64_t>(i) * 7919 % 1000) * (static_cast<std::int64_t>(i) % 40 + 1);
    echoes.push_back({i, i % 97 == 5 ? 11010 : 0, us});
  }
  return echoes;
}

// The flood second's exact row, worked out here independently of the recorder.
QStringList FloodRow() {
  std::vector<std::int64_t> rtts;
  int failed = 0;
  for (const Echo& e : FloodSecond())
    if (e.status == 0)
      rtts.push_back(e.roundTripUs);
    else
      ++failed;
  std::sort(rtts.begin(), rtts.end());
  const std::size_t n = rtts.size();
  const std::int64_t median = (rtts[(n - 1) / 2] + rtts[n / 2]) / 2;
  return {"0",
          "1000",
          QString::number(failed),
          QString::number(rtts.front()),
          QString::number(median),
          QString::number(rtts.back())};
}

class SecondsTest : public ::testing::TestWithParam<SecondsCase> {};

TEST_P(SecondsTest, EachSecondOfEchoesBecomesOneRow) {
  const SecondsCase& c = GetParam();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("halvex/history.sqlite"));
  const test::ClockAt clock(kBaseMs + 5000);
  {
    HistoryRecorder recorder(path);
    recorder.RunStarted(StartAt(kBaseMs));
    int failed = 0;
    for (const Echo& e : c.echoes) {
      recorder.EchoCounted(EchoOutcome{At(kBaseMs + e.atMs), e.status, e.roundTripUs});
      failed += e.status != 0;
    }
    const auto total = static_cast<std::int32_t>(c.echoes.size());
    recorder.RunStopped(StopAt(kBaseMs + 5000, total, total - failed, failed));
    ASSERT_TRUE(recorder.WaitUntilWritten(20000));
    EXPECT_TRUE(recorder.Problem().isEmpty()) << recorder.Problem().toStdString();
  }
  const std::vector<QStringList> rows =
      Rows(path, "SELECT start_s - " + QByteArray::number(kBaseMs / 1000) +
                     ", sent, failed, rtt_min_us, rtt_median_us, rtt_max_us, span_s FROM samples "
                     "ORDER BY start_s");
  ASSERT_EQ(rows.size(), c.rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].value(6), QStringLiteral("1"));
    QStringList got = rows[i].mid(0, 6);
    QStringList want = c.rows[i];
    if (c.medianTolerance > 0) {
      const double exact = want[4].toDouble();
      EXPECT_NEAR(got[4].toDouble(), exact, exact * c.medianTolerance);
      got.removeAt(4);
      want.removeAt(4);
    }
    EXPECT_EQ(got, want);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SecondsTest,
    ::testing::Values(
        SecondsCase{
            "AllGood",
            {{0, 0, 1000}, {300, 0, 3000}, {600, 0, 2000}, {1100, 0, 500}, {1900, 0, 700}},
            {{"0", "3", "0", "1000", "2000", "3000"}, {"1", "2", "0", "500", "600", "700"}}},
        SecondsCase{
            "AllFailed",
            {{0, 11010, 0}, {400, 11010, 0}, {800, 11003, 0}, {1200, 11010, 0}},
            {{"0", "3", "3", "NULL", "NULL", "NULL"}, {"1", "1", "1", "NULL", "NULL", "NULL"}}},
        SecondsCase{"Mixed",
                    {{0, 0, 1200}, {250, 11010, 0}, {500, 0, 800}, {750, 11002, 0}, {3000, 0, 900}},
                    {{"0", "4", "2", "800", "1000", "1200"}, {"3", "1", "0", "900", "900", "900"}}},
        SecondsCase{"OneAnswerAmongFailures",
                    {{10, 11010, 0}, {20, 0, 4321}, {30, 11010, 0}},
                    {{"0", "3", "2", "4321", "4321", "4321"}}},
        SecondsCase{"SecondsSplitOnTheWholeSecond",
                    {{999, 0, 100}, {1000, 0, 200}},
                    {{"0", "1", "0", "100", "100", "100"}, {"1", "1", "0", "200", "200", "200"}}},
        SecondsCase{"FloodRate", FloodSecond(), {FloodRow()}, 0.01}),
    [](const ::testing::TestParamInfo<SecondsCase>& info) { return info.param.name; });

TEST(HistoryRecorderTest, RunOutagesAndGapsAreRecordedAsTheLogHasThem) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  HistoryRecorder recorder(path);
  RunStart start = StartAt(kBaseMs, QStringLiteral("router.example"));
  start.address = QStringLiteral("192.0.2.7");
  start.namesResolved = true;
  start.payloadKind = PayloadKind::Sequence;
  recorder.RunStarted(start);
  recorder.EchoCounted(Answer(kBaseMs + 100, 900));
  recorder.EchoCounted(Failure(kBaseMs + 1100));
  recorder.OutageStarted(
      OutageStart{At(kBaseMs + 1100), 11010, QStringLiteral("Request Timed Out.")});
  recorder.EchoCounted(Failure(kBaseMs + 2100));
  recorder.EchoCounted(Failure(kBaseMs + 3100));
  recorder.EchoCounted(Answer(kBaseMs + 4100, 950));  // starts a new second: the others are due
  ASSERT_TRUE(recorder.WaitUntilWritten(20000));
  // Still open, as a killed run would leave it: its failures so far.
  EXPECT_EQ(Rows(path, "SELECT ended_ms, end_kind, failed FROM outages"),
            (std::vector<QStringList>{{"NULL", "NULL", "3"}}));

  recorder.OutageEnded(OutageEnd{At(kBaseMs + 4100), OutageEndKind::Recovered, 3});
  recorder.WatchGapFound(
      WatchGapSeen{WatchGapKind::Sleep, At(kBaseMs + 5000), At(kBaseMs + 65'000)});
  recorder.WatchGapFound(
      WatchGapSeen{WatchGapKind::ClockStep, At(kBaseMs + 70'000), At(kBaseMs + 10'000)});
  recorder.EchoCounted(Failure(kBaseMs + 66'000, 11003));
  recorder.OutageStarted(
      OutageStart{At(kBaseMs + 66'000), 11003, QStringLiteral("Destination Host Unreachable")});
  recorder.OutageEnded(OutageEnd{At(kBaseMs + 67'000), OutageEndKind::RunStopped, 1});
  recorder.RunStopped(StopAt(kBaseMs + 67'000, 6, 2, 4));
  ASSERT_TRUE(recorder.WaitUntilWritten(20000));

  const QString base = QString::number(kBaseMs);
  EXPECT_EQ(Rows(path,
                 "SELECT host, address, names_resolved, timeout_ms, interval_ms, payload_bytes, "
                 "payload_kind, payload_byte, log_path, started_ms, stopped_ms, last_seen_ms, "
                 "total, answered, failed FROM runs"),
            (std::vector<QStringList>{{"router.example", "192.0.2.7", "1", "750", "1000", "32",
                                       "sequence", "171", "/tmp/HalvexLog.txt", base,
                                       QString::number(kBaseMs + 67'000),
                                       QString::number(kBaseMs + 67'000), "6", "2", "4"}}));
  EXPECT_EQ(Rows(path, ("SELECT started_ms - " + base + ", ended_ms - " + base +
                        ", end_kind, failed, status, status_text FROM outages ORDER BY started_ms")
                           .toLatin1()),
            (std::vector<QStringList>{
                {"1100", "4100", "recovered", "3", "11010", "Request Timed Out."},
                {"66000", "67000", "stopped", "1", "11003", "Destination Host Unreachable"}}));
  EXPECT_EQ(
      Rows(path,
           ("SELECT kind, began_ms - " + base + ", ended_ms - " + base + " FROM gaps ORDER BY id")
               .toLatin1()),
      (std::vector<QStringList>{{"sleep", "5000", "65000"}, {"clock_step", "70000", "10000"}}));
  // Every row belongs to the run.
  EXPECT_EQ(test::One(path,
                      "SELECT COUNT(*) FROM (SELECT run_id FROM samples UNION ALL SELECT run_id "
                      "FROM outages UNION ALL SELECT run_id FROM gaps) WHERE run_id <> "
                      "(SELECT id FROM runs)"),
            QStringLiteral("0"));
  EXPECT_EQ(test::One(path, "SELECT SUM(sent) || '/' || SUM(failed) FROM samples"),
            QStringLiteral("6/4"));
}

TEST(HistoryRecorderTest, RunningFiguresAndLastSeenAreKeptCurrentBeforeTheStop) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  const test::ClockAt clock(kBaseMs + 5000);
  HistoryRecorder recorder(path);
  recorder.RunStarted(StartAt(kBaseMs));
  for (int s = 0; s < 5; ++s)
    recorder.EchoCounted(s == 2 ? Failure(kBaseMs + s * 1000 + 10)
                                : Answer(kBaseMs + s * 1000 + 10, 500));
  ASSERT_TRUE(recorder.WaitUntilWritten(20000));
  // The fifth second is still being summed; the four before it are in.
  EXPECT_EQ(Rows(path,
                 "SELECT stopped_ms, last_seen_ms - started_ms, total, answered, failed "
                 "FROM runs"),
            (std::vector<QStringList>{{"NULL", "3010", "4", "3", "1"}}));
  EXPECT_EQ(test::One(path, "SELECT COUNT(*) FROM samples"), QStringLiteral("4"));
}

TEST(HistoryRecorderTest, EventsOutsideARunAreIgnoredAndNothingIsOpened) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  {
    HistoryRecorder recorder(path);
    recorder.EchoCounted(Answer(kBaseMs, 500));
    recorder.RunStopped(StopAt(kBaseMs, 1, 1, 0));
    EXPECT_TRUE(recorder.WaitUntilWritten(1000));
  }
  EXPECT_FALSE(QFileInfo::exists(path));
}

// Seconds of a run 40 days old: three seconds in one minute, two in the next.
TEST(HistoryRecorderTest, SecondsOlderThan31DaysFoldIntoMinutesAtTheNextRun) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  const std::int64_t old = kBaseMs - 40LL * 86'400'000;
  test::ClockAt clock(old + 62'000);
  HistoryRecorder recorder(path);
  recorder.RunStarted(StartAt(old));
  for (std::int64_t us : {1000, 2000, 3000}) recorder.EchoCounted(Answer(old + 100, us));
  recorder.EchoCounted(Answer(old + 1100, 5000));
  recorder.EchoCounted(Failure(old + 2100));
  recorder.EchoCounted(Failure(old + 2200));
  for (std::int64_t us : {400, 600}) recorder.EchoCounted(Answer(old + 60'100, us));
  for (std::int64_t us : {900, 100, 800}) recorder.EchoCounted(Answer(old + 61'100, us));
  recorder.RunStopped(StopAt(old + 62'000, 11, 9, 2));
  ASSERT_TRUE(recorder.WaitUntilWritten(20000));
  ASSERT_EQ(test::One(path, "SELECT COUNT(*) FROM samples WHERE span_s = 1"), QStringLiteral("5"));

  clock.Set(kBaseMs);
  recorder.RunStarted(StartAt(kBaseMs));
  recorder.EchoCounted(Answer(kBaseMs + 100, 700));
  recorder.RunStopped(StopAt(kBaseMs + 1000, 1, 1, 0));
  ASSERT_TRUE(recorder.WaitUntilWritten(20000));

  const QByteArray oldS = QByteArray::number(old / 1000);
  EXPECT_EQ(Rows(path, "SELECT start_s - " + oldS +
                           ", span_s, sent, failed, rtt_min_us, rtt_median_us, rtt_max_us "
                           "FROM samples WHERE run_id = 1 ORDER BY start_s"),
            (std::vector<QStringList>{{"0", "60", "6", "2", "1000", "2000", "5000"},
                                      {"60", "60", "5", "0", "100", "800", "900"}}));
  // The new run's second stays as it is.
  EXPECT_EQ(Rows(path, "SELECT span_s, sent, rtt_median_us FROM samples WHERE run_id = 2"),
            (std::vector<QStringList>{{"1", "1", "700"}}));
}

// An outage begins when its first failed echo was sent, the time waited for
// it included; a run that ends without a stop was watching at least until
// its last failed echo's deadline.
TEST(HistoryRecorderTest, AnOutageBeginsWhenItsFirstFailedEchoWasSent) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  const test::ClockAt clock(kBaseMs + 3000);
  HistoryRecorder recorder(path);
  recorder.RunStarted(StartAt(kBaseMs));  // timeout 750 ms
  const auto echo = [&](std::int64_t sentMs, std::int64_t judgedMs, std::int32_t status) {
    EchoOutcome e{At(kBaseMs + judgedMs), status, status == 0 ? 20'000 : 0};
    e.sent = At(kBaseMs + sentMs);
    recorder.EchoCounted(e);
  };
  echo(80, 100, 0);
  echo(1000, 1750, 11010);  // timed out
  recorder.OutageStarted(
      OutageStart{At(kBaseMs + 1750), 11010, QStringLiteral("Request Timed Out.")});
  echo(2000, 2003, 11003);  // an error back at once
  echo(3000, 3010, 11003);  // the second before is written
  ASSERT_TRUE(recorder.WaitUntilWritten(20000));
  EXPECT_EQ(Rows(path,
                 "SELECT o.started_ms - r.started_ms, o.ended_ms, o.failed, "
                 "r.last_seen_ms - r.started_ms FROM outages o JOIN runs r ON r.id = o.run_id"),
            (std::vector<QStringList>{{"1000", "NULL", "2", "2750"}}));
}

// The computer's clock set 40 days ahead during a run, and put right before
// the next: the rows stamped ahead stay, and folding goes by the clock when
// it runs, never by them, so the seconds of the hours just past stay seconds.
TEST(HistoryRecorderTest, ARowStampedAheadOfTheClockFoldsNoRecentSecond) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  const std::int64_t ahead = kBaseMs + 40LL * 86'400'000;
  test::ClockAt clock(kBaseMs);
  HistoryRecorder recorder(path);
  recorder.RunStarted(StartAt(kBaseMs));
  for (int s = 0; s < 5; ++s) recorder.EchoCounted(Answer(kBaseMs + s * 1000 + 100, 1000 + s));
  ASSERT_TRUE(recorder.WaitUntilWritten(20000));
  clock.Set(ahead);
  for (int s = 0; s < 3; ++s) recorder.EchoCounted(Answer(ahead + s * 1000 + 100, 900));
  ASSERT_TRUE(recorder.WaitUntilWritten(20000));
  recorder.RunStopped(StopAt(ahead + 3000, 8, 8, 0));
  ASSERT_TRUE(recorder.WaitUntilWritten(20000));

  clock.Set(kBaseMs + 3'600'000);
  recorder.RunStarted(StartAt(kBaseMs + 3'600'000));
  recorder.EchoCounted(Answer(kBaseMs + 3'600'100, 700));
  recorder.RunStopped(StopAt(kBaseMs + 3'601'000, 1, 1, 0));
  ASSERT_TRUE(recorder.WaitUntilWritten(20000));

  EXPECT_EQ(Rows(path,
                 "SELECT run_id, span_s, COUNT(*), SUM(sent) FROM samples "
                 "GROUP BY run_id, span_s"),
            (std::vector<QStringList>{{"1", "1", "8", "8"}, {"2", "1", "1", "1"}}));
}

// A long run folds again once a day has passed on the steady clocks, by the
// wall clock of that moment.
TEST(HistoryRecorderTest, ARunFoldsAgainAfterADayOfRunning) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  test::FakeClocks clocks(test::At(kBaseMs));
  HistoryRecorder recorder(path);
  recorder.RunStarted(StartAt(kBaseMs));
  for (int s = 0; s < 3; ++s) recorder.EchoCounted(Answer(kBaseMs + s * 1000 + 100, 1000 + s));
  recorder.EchoCounted(Answer(kBaseMs + 60'100, 800));
  ASSERT_TRUE(recorder.WaitUntilWritten(20000));
  clocks.Pass(32LL * 86'400'000);
  const std::int64_t later = kBaseMs + 32LL * 86'400'000;
  recorder.EchoCounted(Answer(later + 100, 900));
  recorder.EchoCounted(Answer(later + 1100, 900));
  ASSERT_TRUE(recorder.WaitUntilWritten(20000));
  EXPECT_EQ(Rows(path, "SELECT span_s, COUNT(*), SUM(sent) FROM samples GROUP BY span_s"),
            (std::vector<QStringList>{{"1", "1", "1"}, {"60", "2", "4"}}));
}

// The fold's boundary, with the clock on a whole minute and just before the
// next: a second 31 days and one second old is folded, one 31 days old or
// younger stays; a minute folds once all of it is older than 31 days.
TEST(HistoryRecorderTest, SecondsFoldExactlyOnceOlderThan31Days) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  const std::int64_t edge = kBaseMs - 31LL * 86'400'000;  // 31 days before kBaseMs, a whole minute
  test::ClockAt clock(edge);
  HistoryRecorder recorder(path);
  recorder.RunStarted(StartAt(edge - 1000));
  for (std::int64_t ms : {-61'000, -1000, 0, 1000, 59'000})
    recorder.EchoCounted(Answer(edge + ms + 100, 500));
  recorder.RunStopped(StopAt(edge + 60'000, 5, 5, 0));
  ASSERT_TRUE(recorder.WaitUntilWritten(20000));
  ASSERT_EQ(test::One(path, "SELECT COUNT(*) FROM samples WHERE span_s = 1"), QStringLiteral("5"));

  const QByteArray rowsSql = "SELECT start_s - " + QByteArray::number(edge / 1000) +
                             ", span_s, sent FROM samples WHERE run_id = 1 ORDER BY start_s";
  const auto runAt = [&](std::int64_t ms) {
    clock.Set(ms);
    recorder.RunStarted(StartAt(ms));
    recorder.RunStopped(StopAt(ms + 1000, 0, 0, 0));
    return recorder.WaitUntilWritten(20000);
  };
  struct Step {
    std::int64_t clockMs;
    std::vector<QStringList> rows;
  };
  const std::vector<QStringList> oneMinuteFolded = {
      {"-120", "60", "1"}, {"-60", "60", "1"}, {"0", "1", "1"}, {"1", "1", "1"}, {"59", "1", "1"}};
  for (const Step& step :
       {Step{kBaseMs, oneMinuteFolded}, Step{kBaseMs + 59'999, oneMinuteFolded},
        Step{kBaseMs + 60'000, {{"-120", "60", "1"}, {"-60", "60", "1"}, {"0", "60", "3"}}}}) {
    SCOPED_TRACE(step.clockMs - kBaseMs);
    ASSERT_TRUE(runAt(step.clockMs));
    EXPECT_EQ(Rows(path, rowsSql), step.rows);
  }
}

}  // namespace
}  // namespace halvex
