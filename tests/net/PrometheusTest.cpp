// The exporter as Prometheus itself sees it: Debian's prometheus, with a
// configuration and a data folder of the test's own, scrapes a real
// halvex --headless --metrics every second. Both live in the client
// namespace of a client-host bed; the host's link goes down for ten
// seconds. Through Prometheus's query API: the failed echoes are those the
// log counted, halvex_host_up went to 0, the repository's HalvexHostDown
// alert was pending, and the 95th percentile from the histogram lies within
// a bucket of the report's.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <cmath>
#include <optional>

#include "NetNamespace.h"
#include "support/HttpClient.h"
#include "support/Polling.h"

namespace halvex {
namespace {

using test::ReadAll;
using test::WaitFor;

constexpr int kMetricsPort = 18211;
constexpr int kPrometheusPort = 19090;

// The histogram's bucket that holds `seconds`: 0 for up to 50 us, k for up
// to 50 us x 2^k, 20 above the last bound.
int BucketOf(double seconds) {
  int bucket = 0;
  while (bucket < 20 && seconds > 50e-6 * std::pow(2.0, bucket) * (1 + 1e-9)) ++bucket;
  return bucket;
}

// A program started inside a namespace, its output in a file; ended by
// SIGTERM (then killed) when the test leaves.
class Started {
 public:
  Started(const test::NetNamespace& where, const QString& program, const QStringList& arguments,
          const QProcessEnvironment& environment, const QString& output) {
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setStandardOutputFile(output);
    process_.start(
        QStringLiteral("ip"),
        QStringList{QStringLiteral("netns"), QStringLiteral("exec"), where.Name(), program} +
            arguments);
    started_ = process_.waitForStarted(10000);
  }
  ~Started() { Stop(); }
  bool IsStarted() const { return started_; }
  // The exit status after SIGTERM, or -1.
  int Stop() {
    if (process_.state() == QProcess::NotRunning) return Status();
    ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    if (!process_.waitForFinished(20000)) {
      process_.kill();
      process_.waitForFinished(5000);
    }
    return Status();
  }

 private:
  int Status() const {
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
  }
  QProcess process_;
  bool started_ = false;
};

TEST(PrometheusScrape, ARealPrometheusSeesTheOutageTheLogTells) {
  const QString why = test::NetTestBedUnavailable();
  if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
  const QString prometheus = QStandardPaths::findExecutable(QStringLiteral("prometheus"));
  ASSERT_FALSE(prometheus.isEmpty())
      << "no prometheus: scripts/install.sh installs Debian's prometheus package";

  test::ClientHostBed bed;
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name :
       {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "JOURNAL_STREAM"})
    environment.remove(QString::fromLatin1(name));
  environment.insert("XDG_DATA_HOME", work.filePath("data"));
  environment.insert("XDG_STATE_HOME", work.filePath("state"));
  const QString log = work.filePath("run.log");
  const QString runOutput = work.filePath("run.err");

  // Ten echoes a second at most, each waiting up to 200 ms.
  Started run(bed.client, QStringLiteral(HALVEX_PROGRAM),
              {"--headless", "--host", test::ClientHostBed::kHostAddress, "--interval", "10",
               "--timeout", "200", "--size", "56", "--log", log, "--metrics",
               QStringLiteral("127.0.0.1:%1").arg(kMetricsPort)},
              environment, runOutput);
  ASSERT_TRUE(run.IsStarted());
  ASSERT_TRUE(
      WaitFor([&] { return ReadAll(runOutput).contains("Last Halvex was Started"); }, 20000))
      << ReadAll(runOutput).toStdString();

  QFile config(work.filePath("prometheus.yml"));
  ASSERT_TRUE(config.open(QIODevice::WriteOnly));
  config.write(QStringLiteral("global:\n"
                              "  scrape_interval: 1s\n"
                              "  scrape_timeout: 1s\n"
                              "  evaluation_interval: 1s\n"
                              "rule_files:\n"
                              "  - %1/resources/prometheus/halvex-rules.yml\n"
                              "scrape_configs:\n"
                              "  - job_name: halvex\n"
                              "    static_configs:\n"
                              "      - targets: ['127.0.0.1:%2']\n")
                   .arg(QStringLiteral(HALVEX_SOURCE_DIR))
                   .arg(kMetricsPort)
                   .toUtf8());
  config.close();
  const QString prometheusOutput = work.filePath("prometheus.log");
  Started server(
      bed.client, prometheus,
      {"--config.file=" + config.fileName(), "--storage.tsdb.path=" + work.filePath("tsdb"),
       QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(kPrometheusPort),
       "--log.level=warn"},
      environment, prometheusOutput);
  ASSERT_TRUE(server.IsStarted());
  const auto context = qScopeGuard([&] {
    if (::testing::Test::HasFailure())
      std::fprintf(stderr, "--- run:\n%s--- prometheus:\n%s", ReadAll(runOutput).constData(),
                   ReadAll(prometheusOutput).constData());
  });

  // Prometheus's instant query, from inside the namespace; empty when the
  // answer holds no sample.
  const auto query = [&bed](const QString& promql) -> std::optional<double> {
    const test::HttpAnswer answer = bed.client.RunInside([&promql] {
      return test::HttpGet("127.0.0.1", kPrometheusPort,
                           "/api/v1/query?query=" + QUrl::toPercentEncoding(promql));
    });
    const QJsonObject reply = QJsonDocument::fromJson(answer.body).object();
    const QJsonArray result = reply["data"].toObject()["result"].toArray();
    if (answer.status != 200 || result.size() != 1) return std::nullopt;
    return result[0].toObject()["value"].toArray()[1].toString().toDouble();
  };
  ASSERT_TRUE(WaitFor(
      [&] {
        const auto sent = query("halvex_echoes_sent_total");
        return sent && *sent > 0;
      },
      30000))
      << "Prometheus never scraped the run";

  // Answered for three seconds, then the host's link down for ten.
  QTest::qWait(3000);
  bed.SetHostSideUp(false);
  QTest::qWait(10000);
  bed.SetHostSideUp(true);
  // The recovery's record: the time on the open line, and the count of
  // failed echoes (given when more than ten).
  const QRegularExpression recovered(QStringLiteral(
      "Ping was OK at: \\d.*\r\nToo many errors !!!  There were\\s+(\\d+)\\s+continuous "
      "Errors"));
  QRegularExpressionMatch errors;
  ASSERT_TRUE(WaitFor(
      [&] {
        errors = recovered.match(QString::fromLatin1(ReadAll(log)));
        return errors.hasMatch();
      },
      20000))
      << ReadAll(log).toStdString();
  const int failedInLog = errors.captured(1).toInt();
  // Two scrapes since.
  QTest::qWait(2500);

  EXPECT_EQ(query("sum(halvex_echoes_failed_total)"), failedInLog);
  EXPECT_GE(query(R"(halvex_echoes_failed_total{status="timeout"})").value_or(0), 1);
  EXPECT_EQ(query("min_over_time(halvex_host_up[5m])"), 0);
  EXPECT_EQ(query("halvex_host_up"), 1);
  // Counted by where the path broke: one series per verdict seen.
  EXPECT_EQ(query("sum(halvex_outages_total)"), 1);
  EXPECT_EQ(query("halvex_degraded_seconds_total"), 0);
  EXPECT_GT(query("halvex_outage_seconds_total").value_or(0), 8);
  EXPECT_EQ(query(R"(max_over_time(ALERTS{alertname="HalvexHostDown",alertstate="pending"}[5m]))"),
            1);
  EXPECT_EQ(query(R"(up{job="halvex"})"), 1);
  const std::optional<double> p95 =
      query("histogram_quantile(0.95, sum by (le) (halvex_round_trip_seconds_bucket))");
  ASSERT_TRUE(p95);

  // The run's end: its footer holds what Prometheus last saw.
  EXPECT_EQ(run.Stop(), 0);
  const QRegularExpressionMatch footer =
      QRegularExpression(QStringLiteral("Total:\\s+(\\d+)\\s+Pass:\\s+(\\d+)\\s+Fail:\\s+(\\d+)"))
          .match(QString::fromLatin1(ReadAll(log)));
  ASSERT_TRUE(footer.hasMatch()) << ReadAll(log).toStdString();
  EXPECT_EQ(footer.captured(3).toInt(), failedInLog);
  const double lastSent = query("last_over_time(halvex_echoes_sent_total[1m])").value_or(-1);
  const int total = footer.captured(1).toInt();
  // The last scrape came at most a second or so before the stop.
  EXPECT_LE(lastSent, total);
  EXPECT_GE(lastSent, total - 30);

  // The report's 95th percentile of the same run, from the echo history.
  QProcess report;
  report.setProcessEnvironment(environment);
  report.setProcessChannelMode(QProcess::MergedChannels);
  const QString csv = work.filePath("report.csv");
  report.start(QStringLiteral(HALVEX_PROGRAM),
               {"--report", "--host", test::ClientHostBed::kHostAddress, "--format", "csv",
                "--days", "--output", csv});
  ASSERT_TRUE(report.waitForFinished(60000));
  ASSERT_EQ(report.exitCode(), 0) << report.readAll().toStdString();
  const QList<QByteArray> rows = ReadAll(csv).trimmed().split('\n');
  ASSERT_GE(rows.size(), 2) << ReadAll(csv).toStdString();
  const QList<QByteArray> header = rows.first().trimmed().split(',');
  qsizetype column = -1;
  for (qsizetype i = 0; i < header.size(); ++i)
    if (header[i].contains("p95")) column = i;
  ASSERT_GE(column, 0) << rows.first().toStdString();
  const double reportP95 = rows.last().trimmed().split(',').value(column).toDouble() / 1000;
  ASSERT_GT(reportP95, 0) << ReadAll(csv).toStdString();
  EXPECT_LE(std::abs(BucketOf(*p95) - BucketOf(reportP95)), 1)
      << "histogram_quantile " << *p95 << " s, report " << reportP95 << " s";
  std::fprintf(stderr,
               "failed echoes %d; p95 from the histogram %.6f s (bucket %d), from the report "
               "%.6f s (bucket %d)\n",
               failedInLog, *p95, BucketOf(*p95), reportP95, BucketOf(reportP95));
}

}  // namespace
}  // namespace halvex
