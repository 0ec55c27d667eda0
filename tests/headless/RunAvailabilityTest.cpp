// Runs that never saw the host answer, from the run's echoes through the
// echo history to the report's day: a run without a window with a scripted
// engine on clocks that move only as its echoes are waited for, its history
// recorded, then the day reported. An outage lasts at least the time its
// failed echoes were waited for, so 100% loss is never counted available; a
// day's watched, not running and asleep seconds add up to its length; a day
// with nothing watched has no availability.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <ctime>

#include "headless/HeadlessRun.h"
#include "platform/SessionEndSignals.h"
#include "report/Report.h"
#include "report/ReportOutput.h"
#include "store/HistoryRecorder.h"
#include "support/Recorders.h"
#include "support/ScriptedEchoEngine.h"

namespace halvex {
namespace {

// Milliseconds of a local "yyyy-MM-dd HH:mm:ss" in Europe/Berlin, the
// test's time zone.
std::int64_t Local(const char* text) {
  return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"))
      .toMSecsSinceEpoch();
}

struct Echo {
  std::int32_t status;
  std::int64_t waitMs;  // from the request to its outcome
};

struct AvailabilityCase {
  const char* name;
  QStringList options;       // besides --host and --no-log
  std::vector<Echo> echoes;  // all of them, then the run ends
  bool endBySignal;          // else the run stops by itself
  // The report's days CSV row, length_s, watched_s ... loss_pct.
  const char* day;
  // The outages CSV rows' duration_s and failed_echoes.
  QStringList outages;
};

std::vector<Echo> Echoes(std::initializer_list<std::pair<int, Echo>> runs) {
  std::vector<Echo> echoes;
  for (const auto& [n, echo] : runs) echoes.insert(echoes.end(), std::size_t(n), echo);
  return echoes;
}

class ReportAvailabilityTest : public ::testing::TestWithParam<AvailabilityCase> {};

TEST_P(ReportAvailabilityTest, TheDayCountsWhatTheEchoesSaw) {
  const AvailabilityCase& c = GetParam();
  qputenv("TZ", "Europe/Berlin");
  ::tzset();
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("history.sqlite"));
  // A run begun a quarter of a second after 10:00:07, so that its figures
  // fall between whole seconds.
  const std::int64_t startMs = Local("2026-03-31 10:00:07") + 250;
  {
    test::FakeClocks clocks(QDateTime::fromMSecsSinceEpoch(startMs, Qt::UTC));
    test::ScriptedEchoEngine engine;
    for (const Echo& echo : c.echoes) engine.script.append({echo.status, 0, {}});
    engine.after.status = 11010;
    const int count = static_cast<int>(c.echoes.size());
    engine.onEcho = [&](int index) {
      if (index < count) clocks.Pass(c.echoes[std::size_t(index)].waitMs);
    };
    // The next echo's request ends the run, as SIGTERM would, before it is judged.
    if (c.endBySignal)
      engine.At(count, [] {
        QTimer::singleShot(0, [] {
          for (auto* endSignals : QCoreApplication::instance()->findChildren<SessionEndSignals*>())
            emit endSignals->Received(SIGTERM);
        });
      });
    const HeadlessOptionsReading reading =
        ReadHeadlessOptions(QStringList{QStringLiteral("--host"), QStringLiteral("192.0.2.9"),
                                        QStringLiteral("--no-log")} +
                            c.options);
    ASSERT_TRUE(reading.options) << reading.error.toStdString();
    HeadlessSetup setup;
    setup.write = [](const QByteArray&) {};
    setup.history = [&path] { return std::make_unique<HistoryRecorder>(path); };
    RunHeadless(*reading.options, engine, setup);
    ASSERT_EQ(engine.sent.size(), count + (c.endBySignal ? 1 : 0));
  }

  ReportRequest request;
  request.databasePath = path;
  request.since = request.until = QDate(2026, 3, 31);
  request.nowMs = Local("2026-04-01 12:00:00");
  request.format = ReportFormat::Csv;
  request.csvDays = true;
  ReportBuild build = BuildReport(request);
  ASSERT_TRUE(build.report) << build.error.toStdString();
  const QStringList days =
      QString::fromUtf8(RenderReport(*build.report)).split(QStringLiteral("\r\n"));
  ASSERT_GE(days.size(), 2);
  // The columns by their names in the header row.
  const QStringList header = days[0].split(u',');
  const QStringList day = days[1].split(u',');
  const auto cell = [&](const char* name) {
    return day.value(header.indexOf(QLatin1String(name)));
  };
  QStringList figures;
  for (const char* name :
       {"length_s", "watched_s", "not_running_s", "asleep_s", "downtime_s", "availability_pct",
        "outages", "longest_s", "sent", "failed", "loss_pct"})
    figures.append(cell(name));
  EXPECT_EQ(figures.join(u',').toStdString(), c.day);
  // Length = watched + not running + asleep.
  EXPECT_EQ(cell("length_s").toLongLong(), cell("watched_s").toLongLong() +
                                               cell("not_running_s").toLongLong() +
                                               cell("asleep_s").toLongLong());

  build.report->request.csvDays = false;
  QStringList outages;
  const QStringList lines =
      QString::fromUtf8(RenderReport(*build.report)).split(QStringLiteral("\r\n"));
  const QStringList outageHeader = lines[0].split(u',');
  const qsizetype duration = outageHeader.indexOf(QStringLiteral("duration_s")),
                  failed = outageHeader.indexOf(QStringLiteral("failed_echoes"));
  for (const QString& line : lines.mid(1, lines.size() - 2)) {
    const QStringList cells = line.split(u',');
    outages.append(cells.value(duration) + u'/' + cells.value(failed));
  }
  EXPECT_EQ(outages.join(u' ').toStdString(), c.outages.join(u' ').toStdString());
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportAvailabilityTest,
                         ::testing::Values(
                             // --stop-after-error on a host that does not answer: one echo waited
                             // for its whole timeout, then the stop.
                             AvailabilityCase{"OneFailedEchoThenStop",
                                              {"--stop-after-error", "--timeout", "1500"},
                                              {{11010, 1500}},
                                              false,
                                              "86400,2,86398,0,2,0.000,1,2,1,1,100.000",
                                              {"2/1"}},
                             // Eight seconds of echoes that all time out, ended by a signal.
                             AvailabilityCase{"EightSecondsOfFailures",
                                              {"--timeout", "1000"},
                                              std::vector<Echo>(8, Echo{11010, 1000}),
                                              true,
                                              "86400,8,86392,0,8,0.000,1,8,8,8,100.000",
                                              {"8/8"}},
                             // An error back at once, then the stop: three milliseconds watched,
                             // which is nothing watched.
                             AvailabilityCase{"NothingWatched",
                                              {"--stop-after-error"},
                                              {{11003, 3}},
                                              false,
                                              "86400,0,86400,0,0,,1,0,1,1,100.000",
                                              {"0/1"}},
                             // Two seconds of answers, an echo that times out, two seconds of
                             // answers: the outage lasts from its request to the next answer,
                             // 1.25 s; of 5 s watched, the 3.75 s up make 4 whole seconds.
                             AvailabilityCase{
                                 "AnOutageBetweenAnswers",
                                 {"--timeout", "1000"},
                                 Echoes({{8, {0, 250}}, {1, {11010, 1000}}, {8, {0, 250}}}),
                                 true,
                                 "86400,5,86395,0,1,80.000,1,1,17,1,5.882",
                                 {"1/1"}}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace halvex
