#include "headless/HeadlessRun.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>

#include "headless/CommandLine.h"
#include "headless/HeadlessMetrics.h"
#include "run/PayloadPatterns.h"
#include "run/PingRun.h"
#include "run/RunView.h"
#include "echo/IcmpEchoEngine.h"
#include "hosts/HostList.h"
#include "log/DefaultLogPath.h"
#include "log/LogFileCheck.h"
#include "log/RescueFile.h"
#include "platform/FileServices.h"
#include "platform/SessionEndSignals.h"
#include "store/HistoryReader.h"
#include "store/HistoryRecorder.h"
#include "store/UsualRoundTripSeed.h"

namespace halvex {
namespace {

void WriteToStandardError(const QByteArray& bytes) {
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
  std::fflush(stderr);
}

// The run's view is the options: the settings as a user would have typed
// them in the window's boxes, normalised the same way at the start. Nothing
// is shown; what the run tells goes to the report, and so do its messages:
// nobody could close a message box, and the service's log is where its
// user looks.
class OptionsView final : public RunView {
 public:
  OptionsView(const HeadlessOptions& options, StderrReporter& report)
      : options_(options),
        report_(report),
        size_(QString::number(options.sizeBytes)),
        timeout_(QString::number(options.timeoutMs)),
        delay_(QString::number(options.intervalTicks)) {}

  QString HostText() const override { return options_.host; }
  QString SizeText() const override { return size_; }
  QString TimeoutText() const override { return timeout_; }
  QString DelayText() const override { return delay_; }
  std::uint8_t PayloadByte() override { return ParseHexByte(options_.byteText); }
  bool SequencePayload() const override { return options_.data == PayloadKind::Sequence; }
  bool StopAfterError() const override { return options_.stopAfterError; }
  bool ConsoleAlert() const override { return false; }
  QString UserName() const override { return {}; }
  bool ShowsEveryGoodCount() const override { return false; }

  void ShowBusy(bool) override {}
  void ShowRunSettings(const QString& size, const QString& timeout, const QString& delay) override {
    size_ = size;
    timeout_ = timeout;
    delay_ = delay;
  }
  void ShowRunning(bool) override {}
  // The host goes into "lastping" as the window's Start Ping puts it there.
  void RememberHost() override {
    QStringList entries;
    ReadHostList(entries);
    halvex::RememberHost(entries, options_.host);
  }
  void ShowTarget(const QString&, const QString&) override {}
  void ShowStartTime(const QString&) override {}
  void ShowStopTime(const QString&) override {}
  void ShowStatus(const QString&) override {}
  void ShowMaxRoundTrip(const QString&) override {}
  void ShowGoodCount(const QString&) override {}
  void ShowFailureCount(const QString&) override {}
  void ShowFailureRate(const QString&) override {}
  void ShowBitRate(const QString&) override {}
  void ShowEchoState(EchoState) override {}
  void TidyPayloadByte() override {}
  void ShowLogWriteFailure(bool, qsizetype, int) override {}
  void ShowStartFailure(const QString& text, const QString& advice) override {
    report_.Tell(JournalPriority::Error, text);
    for (const QString& line : advice.split(u'\n', Qt::SkipEmptyParts))
      report_.Tell(JournalPriority::Error, line);
  }
  void ShowCleanupFailure(const QString& text) override {
    report_.Tell(JournalPriority::Error, text);
  }

 private:
  const HeadlessOptions& options_;
  StderrReporter& report_;
  QString size_, timeout_, delay_;
};

// Why the asked-for log cannot be written, as the refusal says it; empty
// when it can or when none was asked for.
QString LogRefusal(const HeadlessOptions& options) {
  if (!options.log || options.logPath.isEmpty()) return {};
  const QString problem = LogFileProblem(options.logPath);
  if (problem.isEmpty()) return {};
  return QStringLiteral("--log ") + options.logPath + QStringLiteral(": cannot write there: ") +
         problem;
}

// What the program's end writes, as the window's close does: the run's
// footer, the held log records, and no empty default log left behind.
void EndRun(PingRun& run, DefaultLogReservation& reservation) {
  if (run.Ending()) return;
  run.EndProgram();
  reservation.Release();
}

}  // namespace

int RunHeadless(const HeadlessOptions& options, EchoEngine& engine, HeadlessSetup setup) {
  if (!setup.write) setup.write = WriteToStandardError;
  StderrReporter report(setup.regional, setup.journal, setup.write);
  const auto refuse = [&report](const QString& why) {
    report.Tell(JournalPriority::Error, why);
    return HeadlessStatus::Refused;
  };
  // Checked before a default name is reserved: a refused start leaves no
  // file behind and writes to none.
  if (const QString refusal = LogRefusal(options); !refusal.isEmpty()) return refuse(refusal);

  // Before the log is reserved: a signal from here on is read by the run's
  // event loop, never fatal. A child of the application, where a test finds it.
  SessionEndSignals endSignals(QCoreApplication::instance());
  // Served from before the run starts; a port that cannot be had is
  // refused as an unwritable log is, before anything is written.
  std::unique_ptr<HeadlessMetrics> metrics;
  if (!options.metrics.isEmpty()) {
    QString why;
    metrics = HeadlessMetrics::Serve(options.metrics, why);
    if (!metrics) return refuse(why);
    report.Tell(JournalPriority::Info, QStringLiteral("metrics at ") + metrics->Url());
  }
  OptionsView view(options, report);
  PingRun run(engine, view, setup.regional);
  run.SetDegradedThresholds(options.degraded);
  report.SetDegradedThresholds(options.degraded);
  run.Events().Add(&report);
  // The echo history listens after the report, as it would beside the window.
  std::unique_ptr<RunListener> history;
  if (options.history && setup.history) history = setup.history();
  if (history) run.Events().Add(history.get());
  std::unique_ptr<RunListener> usualSeed;
  if (options.history && options.degraded.enabled && setup.usualSeed)
    usualSeed = setup.usualSeed(run);
  if (usualSeed) run.Events().Add(usualSeed.get());
  if (metrics) run.Events().Add(&metrics->Listener());
  // The path's probes listen last: the outage's start is logged and
  // reported before any probe goes out.
  std::unique_ptr<PathWatch> path;
  if (options.pathProbe && setup.pathWatch) path = setup.pathWatch();
  if (path) {
    run.Events().Add(path.get());
    run.SetOutageJudge(path.get());
  }

  ProgramState& state = run.State();
  state.ResolveNames = options.resolveNames;
  state.LogEnabled = options.log;
  DefaultLogReservation reservation;
  if (options.log && options.logPath.isEmpty()) {
    // The window's default log: its name in the current folder, or in the
    // state folder when the current one takes no new file.
    state.LogFilePath = reservation.Reserve(CurrentDirectory(), RescueFolder());
    if (const QString problem = LogFileProblem(state.LogFilePath); !problem.isEmpty()) {
      reservation.Release();
      return refuse(QStringLiteral("the log ") + state.LogFilePath +
                    QStringLiteral(" cannot be written: ") + problem +
                    QStringLiteral(" (give --log FILE or --no-log)"));
    }
  } else if (options.log) {
    // As the chooser sets it: the whole path.
    state.LogFilePath = QFileInfo(options.logPath).absoluteFilePath();
  }

  // SIGTERM, SIGINT and SIGHUP end the run as a session end ends the
  // window's: the footer is written and the run ends.
  QObject::connect(&endSignals, &SessionEndSignals::Received, &endSignals,
                   [&run, &reservation] { EndRun(run, reservation); });
  // Returns when the run has ended.
  run.Start();

  int status = HeadlessStatus::Stopped;
  if (run.Ending()) {
    status = HeadlessStatus::Stopped;
  } else if (!report.Started()) {
    status = HeadlessStatus::Failed;  // no socket: the report said why
  } else if (options.stopAfterError) {
    status = HeadlessStatus::StoppedAtError;
  } else {
    report.Tell(JournalPriority::Error,
                QStringLiteral("the run stopped by itself: no address to ping for '") +
                    options.host + u'\'');
    status = HeadlessStatus::Failed;
  }
  // As the window's end: what is still held is written or rescued.
  run.SaveWaitingLogRecords();
  reservation.Release();
  run.Events().Remove(&report);
  if (history) run.Events().Remove(history.get());
  if (usualSeed) run.Events().Remove(usualSeed.get());
  if (metrics) run.Events().Remove(&metrics->Listener());
  if (path) {
    run.SetOutageJudge(nullptr);
    run.Events().Remove(path.get());
  }
  return status;
}

int HeadlessMain(int argc, char** argv, const QStringList& arguments) {
  const HeadlessOptionsReading reading = ReadHeadlessOptions(arguments);
  if (reading.help) {
    const QByteArray usage = UsageText().toLocal8Bit();
    std::fwrite(usage.constData(), 1, static_cast<std::size_t>(usage.size()), stdout);
    return 0;
  }
  if (!reading.options) {
    WriteToStandardError(("halvex: " + reading.error + " (see halvex --help)\n").toLocal8Bit());
    return HeadlessStatus::Refused;
  }
  // Refused before Qt starts: a refusal is one line and nothing else.
  if (const QString refusal = LogRefusal(*reading.options); !refusal.isEmpty()) {
    WriteToStandardError(ReportLine(JournalPriority::Error, refusal, StandardErrorIsJournal()));
    return HeadlessStatus::Refused;
  }
  // Qt reads none of the run's options.
  int qtArgc = argc > 0 ? 1 : 0;
  QCoreApplication app(qtArgc, argv);
  HeadlessSetup setup;
  setup.journal = StandardErrorIsJournal();
  // The run is kept in the user's echo history, as the window's runs are.
  setup.history = [] { return std::make_unique<HistoryRecorder>(DefaultHistoryPath()); };
  setup.pathWatch = [] { return std::make_unique<PathWatch>(); };
  setup.usualSeed = [](PingRun& run) {
    return std::make_unique<UsualRoundTripSeed>(run, DefaultHistoryPath());
  };
  IcmpEchoEngine engine;
  return RunHeadless(*reading.options, engine, std::move(setup));
}

}  // namespace halvex
