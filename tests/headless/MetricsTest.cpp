// The run's Prometheus metrics: --metrics addresses, the Accept header's
// choice of format, the counts that the run's events make, and a scripted
// run without a window served over a real socket, its exposition checked by
// promtool and read back, its counts against the log's footer; then bad
// requests that must neither stop the run nor keep a scrape out.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <thread>

#include "echo/EchoReply.h"
#include "headless/HeadlessMetrics.h"
#include "headless/HeadlessOptions.h"
#include "headless/HeadlessRun.h"
#include "headless/MetricsAddress.h"
#include "headless/MetricsText.h"
#include "headless/RunMetrics.h"
#include "platform/SessionEndSignals.h"
#include "support/HttpClient.h"
#include "support/Polling.h"
#include "support/ScriptedEchoEngine.h"

namespace halvex::test {
namespace {

// ---------------------------------------------------------------- addresses

TEST(MetricsAddress, ReadsPortsAndNumericAddressesOnly) {
  struct Case {
    const char* text;
    const char* listens;  // nullptr: refused
  };
  const Case cases[] = {
      {"18211", "127.0.0.1:18211"},
      {":18211", "127.0.0.1:18211"},
      {"0", "127.0.0.1:0"},
      {"65535", "127.0.0.1:65535"},
      {"0.0.0.0:18211", "0.0.0.0:18211"},
      {"192.168.1.5:80", "192.168.1.5:80"},
      {"[::1]:18211", "[::1]:18211"},
      {"[::]:18211", "[::]:18211"},
      {"[fe80::1:2]:9", "[fe80::1:2]:9"},
      {"", nullptr},
      {":", nullptr},
      {"65536", nullptr},
      {"-1", nullptr},
      {"+80", nullptr},
      {" 80", nullptr},
      {"0x50", nullptr},
      {"localhost:18211", nullptr},  // names are not looked up
      {"127.1:18211", nullptr},      // four decimals or nothing
      {"127.0.0.1:", nullptr},
      {"::1:18211", nullptr},  // IPv6 goes in brackets
      {"[::1]", nullptr},
      {"[::1]:", nullptr},
      {"[127.0.0.1]:80", nullptr},
      {"1.2.3.4:80:90", nullptr},
  };
  for (const Case& c : cases) {
    const auto address = ReadListenAddress(QString::fromLatin1(c.text));
    if (!c.listens) {
      EXPECT_FALSE(address) << c.text;
      continue;
    }
    ASSERT_TRUE(address) << c.text;
    EXPECT_EQ(ListenAddressText(*address).toStdString(), c.listens) << c.text;
  }
}

TEST(MetricsAddress, TheOptionTakesWhatTheServerTakesAndRefusesTheRest) {
  const HeadlessOptionsReading read =
      ReadHeadlessOptions({"--host", "127.0.0.1", "--metrics", ":18211"});
  ASSERT_TRUE(read.options) << read.error.toStdString();
  EXPECT_EQ(read.options->metrics, ":18211");
  EXPECT_TRUE(ReadHeadlessOptions({"--host", "127.0.0.1"}).options->metrics.isEmpty());

  const HeadlessOptionsReading refused =
      ReadHeadlessOptions({"--host", "127.0.0.1", "--metrics=localhost:80"});
  EXPECT_FALSE(refused.options);
  EXPECT_EQ(refused.error.toStdString(),
            "--metrics localhost:80: give PORT (on 127.0.0.1), IPV4:PORT or [IPV6]:PORT, port 0 "
            "to 65535");
  EXPECT_EQ(ReadHeadlessOptions({"--host", "h", "--metrics"}).error.toStdString(),
            "missing value for --metrics");
}

// ------------------------------------------------------------------ formats

TEST(MetricsFormat, OpenMetricsOnlyWhenAcceptPrefersIt) {
  struct Case {
    const char* accept;
    ExpositionFormat format;
  };
  const Case cases[] = {
      {"", ExpositionFormat::Text},
      {"*/*", ExpositionFormat::Text},
      {"text/plain", ExpositionFormat::Text},
      {"text/plain;version=0.0.4;q=1,*/*;q=0.1", ExpositionFormat::Text},
      // What Debian's Prometheus 2.42 sends.
      {"application/openmetrics-text;version=1.0.0,application/openmetrics-text;"
       "version=0.0.1;q=0.75,text/plain;version=0.0.4;q=0.5,*/*;q=0.1",
       ExpositionFormat::OpenMetrics},
      // OpenMetrics weighted above the text format.
      {"application/openmetrics-text;version=1.0.0;q=0.5,application/openmetrics-text;"
       "version=0.0.1;q=0.4,text/plain;version=0.0.4;q=0.3,*/*;q=0.2",
       ExpositionFormat::OpenMetrics},
      {"application/openmetrics-text", ExpositionFormat::OpenMetrics},
      {"APPLICATION/OpenMetrics-Text; Version=1.0.0", ExpositionFormat::OpenMetrics},
      {"application/openmetrics-text;q=0", ExpositionFormat::Text},
      {"text/plain;q=0.9, application/openmetrics-text;q=0.5", ExpositionFormat::Text},
      {"application/openmetrics-text;q=0.5, text/plain;q=0.5", ExpositionFormat::OpenMetrics},
      {"application/openmetrics-text;q=bad", ExpositionFormat::Text},
      {"application/json", ExpositionFormat::Text},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatForAccept(c.accept), c.format) << c.accept;
  EXPECT_STREQ(ExpositionContentType(ExpositionFormat::Text),
               "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_STREQ(ExpositionContentType(ExpositionFormat::OpenMetrics),
               "application/openmetrics-text; version=1.0.0; charset=utf-8");
}

TEST(MetricsFormat, LabelValuesEscapeBackslashQuoteAndLineFeed) {
  EXPECT_EQ(EscapeLabelValue("plain"), "plain");
  EXPECT_EQ(EscapeLabelValue("a\\b\"c\nd\te"), "a\\\\b\\\"c\\nd\te");
  EXPECT_EQ(EscapeLabelValue("\xc3\xa9t\xc3\xa9"), "\xc3\xa9t\xc3\xa9");
}

// ------------------------------------------------------------------- counts

QDateTime At(std::int64_t ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); }

TEST(RunMetricsCounts, EventsMakeTheCountsTheFooterAndTheRecordsGive) {
  RunMetrics metrics;
  EXPECT_FALSE(metrics.Counts().started);
  RunStart start;
  start.started = At(1'000'000);
  start.hostText = QStringLiteral("router \"1\"");
  start.address = QStringLiteral("10.0.0.1");
  metrics.RunStarted(start);
  // Round trips on both sides of bucket bounds.
  for (const std::int64_t us : {0LL, 50LL, 51LL, 100LL, 26'214'400LL, 26'214'401LL})
    metrics.EchoCounted({At(1'000'100), IpStatus::Success, us});
  metrics.EchoCounted({At(1'001'000), IpStatus::ReqTimedOut, 0});
  metrics.OutageStarted({At(1'001'000), IpStatus::ReqTimedOut, "timed out"});
  EXPECT_FALSE(metrics.Counts().hostUp);
  for (const std::int32_t status :
       {IpStatus::DestNetUnreachable, IpStatus::DestHostUnreachable, IpStatus::DestProtUnreachable,
        IpStatus::DestPortUnreachable, IpStatus::GeneralFailure, IpStatus::TtlExpiredTransit})
    metrics.EchoCounted({At(1'002'000), status, 0});
  metrics.OutageEnded({At(1'003'500), OutageEndKind::Recovered, 7});
  metrics.EchoCounted({At(1'003'500), IpStatus::Success, 1000});
  // An outage cut by a sleep counts up to the sleep's start.
  metrics.EchoCounted({At(1'010'000), IpStatus::ReqTimedOut, 0});
  metrics.OutageStarted({At(1'010'000), IpStatus::ReqTimedOut, "timed out"});
  metrics.OutageEnded({At(1'010'250), OutageEndKind::Slept, 1});

  const RunCounts counts = metrics.Counts();
  EXPECT_TRUE(counts.started);
  EXPECT_EQ(counts.host, "router \"1\"");
  EXPECT_EQ(counts.address, "10.0.0.1");
  EXPECT_EQ(counts.runStartMs, 1'000'000);
  EXPECT_EQ(counts.sent, 15u);
  EXPECT_EQ(counts.answered, 7u);
  EXPECT_EQ(counts.failed[0], 2u);  // timeout
  EXPECT_EQ(counts.failed[1], 4u);  // unreachable
  EXPECT_EQ(counts.failed[2], 2u);  // other
  std::array<std::uint64_t, kRoundTripBuckets + 1> buckets{};
  buckets[0] = 2;   // 0 and 50 us
  buckets[1] = 2;   // 51 and 100 us
  buckets[5] = 1;   // 1 ms: (800 us, 1.6 ms]
  buckets[19] = 1;  // 26.2144 s exactly
  buckets[20] = 1;  // above every bound
  EXPECT_EQ(counts.roundTrips, buckets);
  EXPECT_EQ(counts.roundTripSumUs, 0 + 50 + 51 + 100 + 26'214'400 + 26'214'401 + 1000);
  EXPECT_EQ(counts.outages, 2u);
  EXPECT_EQ(counts.outageMs, 2'500 + 250);
  EXPECT_TRUE(counts.hostUp);
  EXPECT_EQ(counts.lastOutageEndMs, 1'010'250);

  // A new run starts from nothing.
  start.started = At(2'000'000);
  metrics.RunStarted(start);
  EXPECT_EQ(metrics.Counts().sent, 0u);
  EXPECT_EQ(metrics.Counts().outages, 0u);
  EXPECT_EQ(metrics.Counts().runStartMs, 2'000'000);
}

// -------------------------------------------------------- exposition parser

struct Sample {
  QByteArray name;
  QMap<QByteArray, QByteArray> labels;
  QByteArray value;
  double Value() const {
    if (value == "+Inf") return INFINITY;
    return value.toDouble();
  }
};

struct Exposed {
  QMap<QByteArray, QByteArray> types;  // family -> type
  QMap<QByteArray, QByteArray> units;
  QList<QByteArray> families;  // in order
  QList<Sample> samples;
  bool endsWithEof = false;
  QString error;  // empty when it read back cleanly

  QList<Sample> Named(const QByteArray& name) const {
    QList<Sample> found;
    for (const Sample& sample : samples)
      if (sample.name == name) found.append(sample);
    return found;
  }
  double One(const QByteArray& name) const {
    const QList<Sample> found = Named(name);
    return found.size() == 1 ? found[0].Value() : NAN;
  }
};

// Reads the text format (or OpenMetrics) back as Prometheus's own parser
// would, strictly: every sample belongs to the family declared before it,
// label values unescaped, and any other escape is an error.
Exposed ReadExposition(const QByteArray& text, bool openMetrics) {
  Exposed exposed;
  const auto fail = [&exposed](const QString& why) {
    if (exposed.error.isEmpty()) exposed.error = why;
  };
  if (!text.endsWith('\n')) fail("no final line feed");
  QList<QByteArray> lines = text.split('\n');
  lines.removeLast();
  QByteArray family;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QByteArray& line = lines[i];
    if (exposed.endsWithEof) fail("a line after # EOF");
    if (line == "# EOF") {
      exposed.endsWithEof = true;
      continue;
    }
    if (line.startsWith("# ")) {
      const QList<QByteArray> words = line.split(' ');
      if (words.size() < 4) {
        fail("short comment: " + line);
        continue;
      }
      if (words[1] == "TYPE") {
        family = words[2];
        if (exposed.types.contains(family)) fail("family declared twice: " + family);
        exposed.types[family] = words[3];
        exposed.families.append(family);
      } else if (words[1] == "UNIT") {
        exposed.units[words[2]] = words[3];
      } else if (words[1] != "HELP") {
        fail("unknown comment: " + line);
      }
      continue;
    }
    Sample sample;
    qsizetype at = 0;
    while (at < line.size() && line[at] != '{' && line[at] != ' ') ++at;
    sample.name = line.left(at);
    if (at < line.size() && line[at] == '{') {
      ++at;
      while (at < line.size() && line[at] != '}') {
        const qsizetype equals = line.indexOf('=', at);
        if (equals < 0 || equals + 1 >= line.size() || line[equals + 1] != '"') {
          fail("bad label in: " + line);
          break;
        }
        const QByteArray name = line.mid(at, equals - at);
        QByteArray value;
        at = equals + 2;
        while (at < line.size() && line[at] != '"') {
          if (line[at] == '\\' && at + 1 < line.size()) {
            const char escaped = line[at + 1];
            if (escaped == '\\' || escaped == '"')
              value += escaped;
            else if (escaped == 'n')
              value += '\n';
            else
              fail("bad escape in: " + line);
            at += 2;
          } else {
            value += line[at++];
          }
        }
        ++at;  // the closing quote
        if (sample.labels.contains(name)) fail("label given twice: " + line);
        sample.labels[name] = value;
        if (at < line.size() && line[at] == ',') ++at;
      }
      ++at;  // the closing brace
    }
    if (at >= line.size() || line[at] != ' ') {
      fail("no value in: " + line);
      continue;
    }
    sample.value = line.mid(at + 1);
    bool isNumber = false;
    sample.value.toDouble(&isNumber);
    if (!isNumber && sample.value != "+Inf") fail("bad value in: " + line);
    // The sample must belong to the family declared last.
    const QByteArray type = exposed.types.value(family);
    QStringList allowed;
    if (type == "counter")
      allowed = {openMetrics ? family + "_total" : family};
    else if (type == "histogram")
      allowed = {family + "_bucket", family + "_sum", family + "_count"};
    else if (type == "info")
      allowed = {family + "_info"};
    else
      allowed = {family};
    if (!allowed.contains(QString::fromLatin1(sample.name)))
      fail("sample " + sample.name + " outside its family " + family);
    exposed.samples.append(sample);
  }
  if (openMetrics != exposed.endsWithEof) fail("# EOF where it does not belong, or missing");
  return exposed;
}

// -------------------------------------------------------- a scripted run

// The run's port, from the line the run prints as it starts serving.
int ServedPort(const QByteArray& printed) {
  const QRegularExpression line(QStringLiteral("metrics at http://127\\.0\\.0\\.1:(\\d+)/metrics"));
  const QRegularExpressionMatch match = line.match(QString::fromLocal8Bit(printed));
  return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// Ends the run at its next yield, as a session-end signal does.
void EndRunSoon() {
  QTimer::singleShot(0, [] {
    for (auto* endSignals : qApp->findChildren<SessionEndSignals*>())
      emit endSignals->Received(SIGTERM);
  });
}

struct Footer {
  int total = -1, pass = -1, fail = -1;
};

Footer ReadFooter(const QByteArray& log) {
  const QRegularExpression statistics(
      QStringLiteral("Total:\\s+(\\d+)\\s+Pass:\\s+(\\d+)\\s+Fail:\\s+(\\d+)"));
  const QRegularExpressionMatch match = statistics.match(QString::fromLatin1(log));
  if (!match.hasMatch()) return {};
  return {match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt()};
}

// Whether a listener of this test's own can have the port (as a restarted
// run's would, past the closed connections' TIME_WAIT).
bool CanListenOn(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool listening = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                         ::listen(fd, 1) == 0;
  ::close(fd);
  return port > 0 && listening;
}

QString Promtool() { return QStandardPaths::findExecutable(QStringLiteral("promtool")); }

// promtool's verdict on an exposition: empty when it passes.
QString PromtoolVerdict(const QByteArray& text) {
  QProcess promtool;
  promtool.setProcessChannelMode(QProcess::MergedChannels);
  promtool.start(Promtool(), {QStringLiteral("check"), QStringLiteral("metrics")});
  if (!promtool.waitForStarted(10000)) return QStringLiteral("promtool did not start");
  promtool.write(text);
  promtool.closeWriteChannel();
  if (!promtool.waitForFinished(30000)) return QStringLiteral("promtool did not end");
  const QString said = QString::fromLocal8Bit(promtool.readAll());
  if (promtool.exitStatus() != QProcess::NormalExit || promtool.exitCode() != 0 ||
      !said.trimmed().isEmpty())
    return QStringLiteral("status %1: %2").arg(promtool.exitCode()).arg(said);
  return {};
}

// What Debian's Prometheus 2.42 asks for.
const QByteArray kPrometheusAccept =
    "Accept: application/openmetrics-text;version=1.0.0,application/openmetrics-text;"
    "version=0.0.1;q=0.75,text/plain;version=0.0.4;q=0.5,*/*;q=0.1\r\n";

TEST(MetricsRun, AScriptedRunsExpositionPassesPromtoolReadsBackAndAgreesWithTheFooter) {
  ASSERT_FALSE(Promtool().isEmpty()) << "promtool not found: scripts/install.sh installs it "
                                        "(Debian's prometheus package)";
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // Quotes, backslashes and a line break, which the label must escape.
  const QString host = QStringLiteral("lab \"edge\" C:\\net\\\nrack 2");
  HeadlessOptions options;
  options.host = host;
  options.logPath = folder.filePath("run.log");
  options.history = false;
  options.metrics = QStringLiteral("127.0.0.1:0");

  ScriptedEchoEngine engine;
  // Answers on both sides of bucket bounds, one above them all.
  for (const std::int64_t us : {40LL, 50LL, 51LL, 3000LL, 26'214'400LL, 26'214'401LL})
    engine.script.append({0, static_cast<std::uint32_t>(us / 1000), {}, us});
  engine.Add(3, IpStatus::ReqTimedOut);  // one outage of six failures
  engine.Add(2, IpStatus::DestHostUnreachable);
  engine.Add(1, IpStatus::GeneralFailure);
  engine.Add(2, 0, 1);
  engine.Add(1, IpStatus::DestNetUnreachable);  // a second outage
  engine.Add(1, 0, 1);
  const int counted = static_cast<int>(engine.script.size());  // 16
  QByteArray printed;
  HttpAnswer text, open, home, missing, head;
  // At the echo after the script, the scrapes; the run ends before it counts.
  engine.At(counted, [&] {
    const int port = ServedPort(printed);
    text = HttpGet("127.0.0.1", port, "/metrics");
    open = HttpGet("127.0.0.1", port, "/metrics", kPrometheusAccept);
    home = HttpGet("127.0.0.1", port, "/");
    missing = HttpGet("127.0.0.1", port, "/metrics/extra");
    head = HttpExchange("127.0.0.1", port, "HEAD /metrics HTTP/1.1\r\nHost: x\r\n\r\n");
    EndRunSoon();
  });
  HeadlessSetup setup;
  setup.regional = Regional{};
  setup.write = [&printed](const QByteArray& line) { printed += line; };
  EXPECT_EQ(RunHeadless(options, engine, setup), HeadlessStatus::Stopped) << printed.toStdString();
  EXPECT_TRUE(printed.startsWith("halvex: metrics at http://127.0.0.1:")) << printed.toStdString();
  // The run's end closed the listener: the port can be listened on again.
  EXPECT_TRUE(CanListenOn(ServedPort(printed)));

  const Footer footer = ReadFooter(ReadAll(options.logPath));
  ASSERT_EQ(footer.total, counted) << ReadAll(options.logPath).toStdString();
  ASSERT_EQ(footer.pass, 9);
  ASSERT_EQ(footer.fail, 7);

  // The text format, as promtool and a strict reader see it.
  ASSERT_EQ(text.status, 200) << text.error.toStdString() << text.headers.toStdString();
  EXPECT_EQ(text.Header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_EQ(PromtoolVerdict(text.body).toStdString(), "");
  const Exposed exposed = ReadExposition(text.body, false);
  ASSERT_EQ(exposed.error.toStdString(), "") << text.body.toStdString();
  const QMap<QByteArray, QByteArray> types = {
      {"halvex_echoes_sent_total", "counter"},
      {"halvex_echoes_answered_total", "counter"},
      {"halvex_echoes_failed_total", "counter"},
      {"halvex_round_trip_seconds", "histogram"},
      {"halvex_outages_total", "counter"},
      {"halvex_outage_seconds_total", "counter"},
      {"halvex_host_up", "gauge"},
      {"halvex_degraded", "gauge"},
      {"halvex_degraded_seconds_total", "counter"},
      {"halvex_last_outage_end_timestamp_seconds", "gauge"},
      {"halvex_run_start_timestamp_seconds", "gauge"},
      {"halvex_build_info", "gauge"},
      {"process_cpu_seconds_total", "counter"},
      {"process_resident_memory_bytes", "gauge"},
      {"process_start_time_seconds", "gauge"},
      {"process_open_fds", "gauge"},
  };
  EXPECT_EQ(exposed.types, types);
  // Every series carries the host as given and the address.
  for (const Sample& sample : exposed.samples) {
    EXPECT_EQ(sample.labels.value("host"), host.toUtf8()) << sample.name.toStdString();
    EXPECT_EQ(sample.labels.value("address"), host.toUtf8()) << sample.name.toStdString();
  }
  // The footer's counts.
  EXPECT_EQ(exposed.One("halvex_echoes_sent_total"), footer.total);
  EXPECT_EQ(exposed.One("halvex_echoes_answered_total"), footer.pass);
  QMap<QByteArray, double> failed;
  for (const Sample& sample : exposed.Named("halvex_echoes_failed_total"))
    failed[sample.labels.value("status")] = sample.Value();
  const QMap<QByteArray, double> expectedFailed = {
      {"timeout", 3}, {"unreachable", 3}, {"other", 1}};
  EXPECT_EQ(failed, expectedFailed);
  EXPECT_EQ(failed["timeout"] + failed["unreachable"] + failed["other"], footer.fail);
  EXPECT_EQ(exposed.One("halvex_outages_total"), 2);
  // Without path probes both are told as of an unknown place.
  EXPECT_EQ(exposed.Named("halvex_outages_total").value(0).labels.value("where"), "unknown");
  EXPECT_EQ(exposed.One("halvex_host_up"), 1);
  EXPECT_EQ(exposed.One("halvex_degraded"), 0);
  EXPECT_EQ(exposed.One("halvex_degraded_seconds_total"), 0);
  EXPECT_GE(exposed.One("halvex_outage_seconds_total"), 0);
  // The scripted run takes milliseconds: both times are now, in order.
  const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000;
  EXPECT_GE(exposed.One("halvex_last_outage_end_timestamp_seconds"),
            exposed.One("halvex_run_start_timestamp_seconds"));
  EXPECT_NEAR(exposed.One("halvex_run_start_timestamp_seconds"), now, 30);
  EXPECT_EQ(exposed.Named("halvex_build_info").value(0).labels.value("version"), "1.2.0.0");
  EXPECT_GT(exposed.One("process_resident_memory_bytes"), 1e6);
  EXPECT_GT(exposed.One("process_open_fds"), 2);
  EXPECT_LE(exposed.One("process_start_time_seconds"), now);
  EXPECT_GT(exposed.One("process_start_time_seconds"), now - 3600);

  // The histogram: 50 us doubling to 26.2144 s, cumulative, ending in +Inf.
  const QList<Sample> buckets = exposed.Named("halvex_round_trip_seconds_bucket");
  ASSERT_EQ(buckets.size(), 21);
  QList<QByteArray> bounds;
  for (int k = 0; k < 20; ++k)
    EXPECT_DOUBLE_EQ(buckets[k].labels.value("le").toDouble(), 50e-6 * std::pow(2.0, k));
  for (const Sample& bucket : buckets) bounds.append(bucket.labels.value("le"));
  EXPECT_EQ(bounds.first(), "5e-05");
  EXPECT_EQ(bounds[1], "0.0001");
  EXPECT_EQ(bounds[19], "26.2144");
  EXPECT_EQ(bounds.last(), "+Inf");
  // 40 and 50 us; 51 us; three of 1 ms; 3 ms; 26.2144 s; one above.
  const QList<double> cumulative = {2, 3, 3, 3, 3, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 8, 9};
  for (qsizetype i = 0; i < buckets.size(); ++i)
    EXPECT_EQ(buckets[i].Value(), cumulative[i]) << bounds[i].toStdString();
  EXPECT_EQ(exposed.One("halvex_round_trip_seconds_count"), footer.pass);
  EXPECT_NEAR(exposed.One("halvex_round_trip_seconds_sum"),
              (40 + 50 + 51 + 3000 + 26'214'400 + 26'214'401 + 3 * 1000) / 1e6, 1e-9);

  // OpenMetrics, as Prometheus asks for it: the same samples, families
  // named without their suffixes, units, an info family, # EOF last.
  ASSERT_EQ(open.status, 200) << open.error.toStdString();
  EXPECT_EQ(open.Header("Content-Type"),
            "application/openmetrics-text; version=1.0.0; charset=utf-8");
  const Exposed openExposed = ReadExposition(open.body, true);
  ASSERT_EQ(openExposed.error.toStdString(), "") << open.body.toStdString();
  EXPECT_EQ(openExposed.types.value("halvex_echoes_sent"), "counter");
  EXPECT_EQ(openExposed.types.value("halvex_build"), "info");
  EXPECT_EQ(openExposed.types.value("halvex_round_trip_seconds"), "histogram");
  EXPECT_EQ(openExposed.units.value("halvex_round_trip_seconds"), "seconds");
  EXPECT_EQ(openExposed.units.value("process_resident_memory_bytes"), "bytes");
  EXPECT_EQ(openExposed.families.size(), exposed.families.size());
  for (const Sample& sample : exposed.samples) {
    if (sample.name.startsWith("process_")) continue;  // they move between scrapes
    bool same = false;
    for (const Sample& other : openExposed.Named(sample.name))
      same = same || (other.labels == sample.labels && other.value == sample.value);
    EXPECT_TRUE(same) << sample.name.toStdString();
  }

  // The / page links to /metrics; anything else is not found; HEAD has no body.
  EXPECT_EQ(home.status, 200);
  EXPECT_EQ(home.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_TRUE(home.body.contains("<a href=\"metrics\">")) << home.body.toStdString();
  EXPECT_TRUE(home.body.contains("lab &quot;edge&quot;")) << home.body.toStdString();
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.body.isEmpty());
  // The length of the page it would send: the process figures' digits move.
  EXPECT_EQ(head.Header("Content-Type"), text.Header("Content-Type"));
  EXPECT_NEAR(head.Header("Content-Length").toInt(), text.body.size(), 100);
}

TEST(MetricsRun, OutagesByWhereAndDegradedSpellsPassPromtool) {
  ASSERT_FALSE(Promtool().isEmpty()) << "promtool not found: scripts/install.sh installs it";
  RunMetrics metrics;
  RunStart start;
  start.started = At(1'000'000);
  start.hostText = QStringLiteral("router");
  start.address = QStringLiteral("10.0.0.1");
  metrics.RunStarted(start);
  // Two outages at the provider, one unprobed; one under way.
  for (const PathVerdict verdict : {PathVerdict::Provider, PathVerdict::Unknown,
                                    PathVerdict::Provider}) {
    metrics.OutageStarted({At(1'001'000), IpStatus::ReqTimedOut, "timed out"});
    OutageEnd end{At(1'002'000), OutageEndKind::Recovered, 1};
    end.where.probed = verdict != PathVerdict::Unknown;
    end.where.verdict = verdict;
    metrics.OutageEnded(end);
  }
  metrics.OutageStarted({At(1'003'000), IpStatus::ReqTimedOut, "timed out"});
  // A kept spell of 95 s, one too short to keep, and one under way.
  DegradedSpell spell;
  spell.began = At(1'010'000);
  spell.ended = At(1'105'000);
  metrics.DegradedBegan({spell.began});
  EXPECT_TRUE(metrics.Counts().degraded);
  metrics.DegradedEnded(spell);
  EXPECT_FALSE(metrics.Counts().degraded);
  spell.began = At(1'200'000);
  spell.ended = At(1'230'000);
  spell.kept = false;
  metrics.DegradedBegan({spell.began});
  metrics.DegradedEnded(spell);
  metrics.DegradedBegan({At(1'300'000)});

  const RunCounts counts = metrics.Counts();
  EXPECT_EQ(counts.outages, 4u);
  EXPECT_EQ(counts.degradedMs, 95'000);
  EXPECT_TRUE(counts.degraded);
  for (const ExpositionFormat format : {ExpositionFormat::Text, ExpositionFormat::OpenMetrics}) {
    const QByteArray text =
        QByteArray::fromStdString(Exposition(counts, ProcessFigures{}, "1.2.0.0", format));
    const Exposed exposed = ReadExposition(text, format == ExpositionFormat::OpenMetrics);
    ASSERT_EQ(exposed.error.toStdString(), "") << text.toStdString();
    QMap<QByteArray, double> where;
    for (const Sample& sample : exposed.Named("halvex_outages_total"))
      where[sample.labels.value("where")] = sample.Value();
    const QMap<QByteArray, double> expected = {{"unknown", 1}, {"provider", 2}};
    EXPECT_EQ(where, expected);
    // The outages begun: those ended and the one under way.
    EXPECT_EQ(exposed.One("halvex_host_up"), 0);
    EXPECT_EQ(exposed.One("halvex_degraded"), 1);
    EXPECT_EQ(exposed.One("halvex_degraded_seconds_total"), 95);
    if (format == ExpositionFormat::Text)
      EXPECT_EQ(PromtoolVerdict(text).toStdString(), "") << text.toStdString();
  }
}

TEST(MetricsRun, APortInUseIsRefusedBeforeAnythingIsWritten) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // A listener of the test's own holds the port.
  const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
  const int port = ntohs(address.sin_port);

  HeadlessOptions options;
  options.host = QStringLiteral("127.0.0.1");
  options.logPath = folder.filePath("run.log");
  options.history = false;
  options.metrics = QString::number(port);
  ScriptedEchoEngine engine;
  QByteArray printed;
  HeadlessSetup setup;
  setup.write = [&printed](const QByteArray& line) { printed += line; };
  EXPECT_EQ(RunHeadless(options, engine, setup), HeadlessStatus::Refused);
  ::close(holder);
  EXPECT_EQ(printed.toStdString(), QStringLiteral("halvex: cannot serve metrics at 127.0.0.1:%1: "
                                                  "bind: Address already in use\n")
                                       .arg(port)
                                       .toStdString());
  EXPECT_TRUE(engine.sent.isEmpty());
  EXPECT_FALSE(QFile::exists(options.logPath));
}

// ------------------------------------------------------------- bad requests

struct AbuseSeen {
  int hugeHeader = -1;  // the status, 0 when the server closed without one
  int post = -1;
  int getWithBody = -1;
  HttpAnswer besideIdle;   // a scrape from another address while 50 idle connections stay
  HttpAnswer besideSlow;   // a scrape while a client reads a byte a second
  HttpAnswer sameAddress;  // a scrape from the idle crowd's address, once it timed out
  int slowBytes = 0;
  double besideIdleSeconds = 0;
  std::int64_t sentBefore = -1, sentAfter = -1;
};

double ScrapedSent(const HttpAnswer& answer) {
  return ReadExposition(answer.body, false).One("halvex_echoes_sent_total");
}

// Runs on a thread of its own while the run goes on.
void Abuse(int port, AbuseSeen& seen) {
  using Clock = std::chrono::steady_clock;
  seen.sentBefore = static_cast<std::int64_t>(ScrapedSent(HttpGet("127.0.0.1", port, "/metrics")));
  // A header of a megabyte.
  seen.hugeHeader =
      HttpExchange(
          "127.0.0.1", port,
          "GET /metrics HTTP/1.1\r\nHost: x\r\nX-Filler: " + QByteArray(1 << 20, 'a') + "\r\n\r\n")
          .status;
  // A POST with a body, and a GET with one.
  seen.post = HttpExchange("127.0.0.1", port,
                           "POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 65536\r\n\r\n" +
                               QByteArray(65536, 'b'))
                  .status;
  seen.getWithBody = HttpExchange("127.0.0.1", port,
                                  "GET /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\n"
                                  "hello")
                         .status;
  // Fifty connections opened and left idle.
  QList<int> idle;
  QString error;
  for (int i = 0; i < 50; ++i)
    if (const int fd = HttpConnect("127.0.0.1", port, error); fd >= 0) idle.append(fd);
  const auto idleAt = Clock::now();
  const auto started = Clock::now();
  seen.besideIdle = HttpGet("127.0.0.1", port, "/metrics", {}, 5000, "127.0.0.2");
  seen.besideIdleSeconds = std::chrono::duration<double>(Clock::now() - started).count();
  // A client that reads its answer a byte a second.
  const int slow = HttpConnect("127.0.0.1", port, error, "127.0.0.3");
  if (slow >= 0) {
    const int small = 1;
    ::setsockopt(slow, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const QByteArray request = "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n";
    ::send(slow, request.constData(), static_cast<std::size_t>(request.size()), MSG_NOSIGNAL);
    for (int second = 0; second < 4; ++second) {
      char byte = 0;
      if (::recv(slow, &byte, 1, 0) == 1) ++seen.slowBytes;
      if (second == 1)
        seen.besideSlow = HttpGet("127.0.0.1", port, "/metrics", {}, 5000, "127.0.0.4");
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }
  // The idle crowd's own address is served again once its connections time out.
  std::this_thread::sleep_until(idleAt +
                                std::chrono::seconds(MetricsServer::Limits{}.idleSeconds + 1));
  seen.sameAddress = HttpGet("127.0.0.1", port, "/metrics", {}, 5000);
  seen.sentAfter = static_cast<std::int64_t>(ScrapedSent(seen.sameAddress));
  if (slow >= 0) ::close(slow);
  for (const int fd : idle) ::close(fd);
}

TEST(MetricsServing, BadRequestsNeitherHoldTheRunNorKeepAScrapeOut) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  HeadlessOptions options;
  options.host = QStringLiteral("127.0.0.1");
  options.logPath = folder.filePath("run.log");
  options.history = false;
  options.intervalTicks = 5;  // an echo every 50 ms
  options.metrics = QStringLiteral("127.0.0.1:0");

  ScriptedEchoEngine engine;
  engine.after = {0, 1, {}, 300};
  using Clock = std::chrono::steady_clock;
  QList<Clock::time_point> echoTimes;
  QByteArray printed;
  AbuseSeen seen;
  std::atomic<bool> abused{false};
  std::thread abuser;
  bool ending = false;
  engine.onEcho = [&](int index) {
    echoTimes.append(Clock::now());
    if (index == 0)
      abuser = std::thread([&, port = ServedPort(printed)] {
        Abuse(port, seen);
        abused = true;
      });
    if (abused && !ending) {
      ending = true;
      EndRunSoon();
    }
    // Never past a minute, whatever happens.
    if (index > 1200 && !ending) {
      ending = true;
      EndRunSoon();
    }
  };
  HeadlessSetup setup;
  setup.write = [&printed](const QByteArray& line) { printed += line; };
  EXPECT_EQ(RunHeadless(options, engine, setup), HeadlessStatus::Stopped) << printed.toStdString();
  if (abuser.joinable()) abuser.join();
  ASSERT_TRUE(abused);

  EXPECT_TRUE(seen.hugeHeader == 431 || seen.hugeHeader == 0) << seen.hugeHeader;
  EXPECT_EQ(seen.post, 405);
  EXPECT_EQ(seen.getWithBody, 413);
  EXPECT_EQ(seen.besideIdle.status, 200) << seen.besideIdle.error.toStdString();
  EXPECT_LT(seen.besideIdleSeconds, 2.0);
  EXPECT_EQ(seen.besideSlow.status, 200) << seen.besideSlow.error.toStdString();
  EXPECT_GE(seen.slowBytes, 3);
  EXPECT_EQ(seen.sameAddress.status, 200) << seen.sameAddress.error.toStdString();
  // The run went on throughout, echo after echo, and its log saw nothing.
  EXPECT_GT(seen.sentAfter, seen.sentBefore + 50);
  double longestGap = 0;
  for (qsizetype i = 1; i < echoTimes.size(); ++i)
    longestGap = std::max(longestGap,
                          std::chrono::duration<double>(echoTimes[i] - echoTimes[i - 1]).count());
  // An echo every 50 ms: a wait on the server would show as seconds.
  EXPECT_LT(longestGap, 1.5) << "longest gap between echoes " << longestGap << " s";
  const QByteArray log = ReadAll(options.logPath);
  EXPECT_FALSE(log.contains("Error #")) << log.toStdString();
  const Footer footer = ReadFooter(log);
  EXPECT_EQ(footer.total,
            static_cast<int>(echoTimes.size()) - 1);  // the last echo's wait was cut by the end
  EXPECT_EQ(footer.fail, 0);
}

}  // namespace
}  // namespace halvex::test
