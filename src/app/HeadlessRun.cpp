#include "app/HeadlessRun.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cstdio>
#include <cstdlib>

#include "app/CommandLine.h"
#include "app/HalvexMain.h"
#include "echo/IcmpEchoEngine.h"
#include "log/LogFileCheck.h"
#include "platform/MessageBox.h"
#include "platform/SessionEndSignals.h"
#include "store/HistoryReader.h"
#include "store/HistoryRecorder.h"

namespace halvex {
namespace {

void WriteToStandardError(const QByteArray& bytes) {
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
  std::fflush(stderr);
}

// Message boxes of the run go to standard error while it lives: nobody
// could close a box, and the service's log is where its user looks.
class MessagesToReport {
 public:
  explicit MessagesToReport(HeadlessReport& report) {
    previous_ = SetMessageBoxHandler(
        [&report](const QString& text, MessageIcon, const QString&, const QString& informative) {
          report.Tell(JournalPriority::Error, text);
          for (const QString& line : informative.split(u'\n', Qt::SkipEmptyParts))
            report.Tell(JournalPriority::Error, line);
        });
    SetMessagesOnStandardError(true);
  }
  ~MessagesToReport() {
    SetMessagesOnStandardError(false);
    SetMessageBoxHandler(std::move(previous_));
  }
  MessagesToReport(const MessagesToReport&) = delete;
  MessagesToReport& operator=(const MessagesToReport&) = delete;

 private:
  MessageBoxHandler previous_;
};

template <typename T>
T* Control(HalvexMain& window, const char* name) {
  return window.findChild<T*>(QString::fromLatin1(name));
}

// The boxes as a user fills them in before pressing Start Ping; each
// change runs the box's own handler, as typing would.
void FillInForm(HalvexMain& window, const HeadlessOptions& options) {
  Control<QComboBox>(window, "IPList")->setEditText(options.host);
  Control<QCheckBox>(window, "IPOnly")->setChecked(!options.resolveNames);
  Control<QLineEdit>(window, "Bytes2Send")->setText(QString::number(options.sizeBytes));
  Control<QLineEdit>(window, "TimeOut")->setText(QString::number(options.timeoutMs));
  Control<QLineEdit>(window, "DelayCount")->setText(QString::number(options.intervalTicks));
  Control<QRadioButton>(window, options.data == PayloadKind::Sequence ? "DataType0" : "DataType1")
      ->click();
  Control<QLineEdit>(window, "Data2Send")->setText(options.byteText);
  Control<QCheckBox>(window, "StopAfterError")->setChecked(options.stopAfterError);
  Control<QCheckBox>(window, "LogFileYesNo")->setChecked(options.log);
  if (options.log && !options.logPath.isEmpty()) {
    // As the chooser sets it: the whole path, shown on the log button.
    const QString path = QFileInfo(options.logPath).absoluteFilePath();
    window.SetLogFilePath(path);
    window.SetLogFileCaption(path);
  }
  window.GiveBackUnusedDefaultLog();
}

// Why the asked-for log cannot be written, as the refusal says it; empty
// when it can or when none was asked for.
QString LogRefusal(const HeadlessOptions& options) {
  if (!options.log || options.logPath.isEmpty()) return {};
  const QString problem = LogFileProblem(options.logPath);
  if (problem.isEmpty()) return {};
  return QStringLiteral("--log ") + options.logPath + QStringLiteral(": cannot write there: ") +
         problem;
}

}  // namespace

int RunHeadless(const HeadlessOptions& options, EchoEngine& engine, HeadlessSetup setup) {
  if (!setup.write) setup.write = WriteToStandardError;
  HeadlessReport report(setup.regional, setup.journal, setup.write);
  const auto refuse = [&report](const QString& why) {
    report.Tell(JournalPriority::Error, why);
    return HeadlessStatus::Refused;
  };
  // Checked before the window reserves a default name: a refused start
  // leaves no file behind and writes to none.
  if (const QString refusal = LogRefusal(options); !refusal.isEmpty()) return refuse(refusal);

  MessagesToReport messages(report);
  // Before the window, which reserves its log: a signal from here on is
  // read by the run's event loop, never fatal.
  SessionEndSignals endSignals;
  HalvexMain window(engine, setup.regional);
  window.StopDesktopNotices();
  window.Events().Add(&report);
  // The echo history listens after the report, as it would beside the window.
  std::unique_ptr<RunListener> history;
  if (options.history && setup.history) history = setup.history();
  if (history) window.Events().Add(history.get());

  FillInForm(window, options);
  if (options.log && options.logPath.isEmpty()) {
    // The default name could not be reserved: the folder takes no files.
    if (const QString problem = LogFileProblem(window.LogFilePath()); !problem.isEmpty())
      return refuse(QStringLiteral("the log ") + window.LogFilePath() +
                    QStringLiteral(" cannot be written: ") + problem +
                    QStringLiteral(" (give --log FILE or --no-log)"));
  }

  // SIGTERM, SIGINT and SIGHUP close the window as at a session end: the
  // footer is written and the run ends.
  CloseOnSessionEnd(endSignals, window);
  // Returns when the run has ended, the way the window's click does.
  Control<QPushButton>(window, "StartPing")->click();

  int status = HeadlessStatus::Stopped;
  if (window.Ending()) {
    status = HeadlessStatus::Stopped;
  } else if (!report.Started()) {
    status = HeadlessStatus::Failed;  // no socket: the message box said why
  } else if (options.stopAfterError) {
    status = HeadlessStatus::StoppedAtError;
  } else {
    report.Tell(JournalPriority::Error,
                QStringLiteral("the run stopped by itself: no address to ping for '") +
                    options.host + u'\'');
    status = HeadlessStatus::Failed;
  }
  window.Events().Remove(&report);
  if (history) window.Events().Remove(history.get());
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
  // The offscreen platform needs no display and opens no connection to one.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt reads none of the run's options.
  int qtArgc = argc > 0 ? 1 : 0;
  QApplication app(qtArgc, argv);
  HeadlessSetup setup;
  setup.journal = StandardErrorIsJournal();
  // The run is kept in the user's echo history, as the window's runs are.
  setup.history = [] { return std::make_unique<HistoryRecorder>(DefaultHistoryPath()); };
  IcmpEchoEngine engine;
  return RunHeadless(*reading.options, engine, std::move(setup));
}

}  // namespace halvex
