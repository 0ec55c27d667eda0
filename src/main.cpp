// Halvex starts with its main window: load, show, run the event loop.
// The session-end signals are a close of that window.
#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QList>
#include <chrono>
#include <cstdio>
#include <thread>

#include "headless/CommandLine.h"
#include "window/HalvexMain.h"
#include "headless/HeadlessProgram.h"
#include "headless/HeadlessRun.h"
#include "echo/IcmpEchoEngine.h"
#include "graph/GraphWindow.h"
#include "path/PathProbeSetting.h"
#include "path/PathWatch.h"
#include "platform/SessionEndSignals.h"
#include "report/ReportOutput.h"
#include "store/HistoryReader.h"
#include "store/HistoryRecorder.h"

namespace {

void Print(std::FILE* stream, const QString& text) {
  const QByteArray bytes = text.toLocal8Bit();
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
  std::fflush(stream);
}

int Answer(const halvex::CommandLineAnswer& answer) {
  Print(stdout, answer.standardOutput);
  Print(stderr, answer.standardError);
  return answer.exitStatus;
}

// While the application connects to the display, Qt's own messages are held
// back: when no display can be reached, Qt would print several lines and
// abort; Halvex says it in one line and leaves with status 1 instead.
struct HeldMessage {
  QtMsgType type;
  QByteArray file, function, category;
  int line;
  QString text;
};
QList<HeldMessage>* heldMessages = nullptr;
QtMessageHandler previousHandler = nullptr;

void PassOn(const HeldMessage& held) {
  const QMessageLogContext context(held.file.constData(), held.line, held.function.constData(),
                                   held.category.constData());
  if (previousHandler)
    previousHandler(held.type, context, held.text);
  else
    Print(stderr, held.text + QChar(u'\n'));
}

void HoldDuringStart(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg && text.contains(QLatin1String("platform plugin"))) {
    Print(stderr, halvex::NoDisplayText());
    ::_exit(1);
  }
  heldMessages->append({type, QByteArray(context.file), QByteArray(context.function),
                        QByteArray(context.category), context.line, text});
  if (type == QtFatalMsg) {
    // Any other fatal start: what was held back belongs to it.
    for (const HeldMessage& held : *heldMessages) PassOn(held);
    heldMessages->clear();
  }
}

// Once the window has written everything it keeps (its footer, held log
// records or their rescue files, the host history, standard error), only
// Qt's teardown is left, and a thread of a library can hold that for ever:
// Qt's D-Bus connection thread waits without a timeout for a session bus
// that has stopped answering. The program then ends anyway, shortly after.
constexpr auto kTeardownBound = std::chrono::milliseconds(500);

void EndWithinTeardownBound(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::thread([status] {
    std::this_thread::sleep_for(kTeardownBound);
    ::_exit(status);
  }).detach();
}

void ReleaseHeldMessages() {
  qInstallMessageHandler(previousHandler);
  for (const HeldMessage& held : *heldMessages) PassOn(held);
  delete heldMessages;
  heldMessages = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
  // A run without a window reads its own options and needs no display. It
  // runs as its own smaller program; where that is missing, here.
  if (arguments.removeAll(QStringLiteral("--headless")) > 0) {
    halvex::ExecHeadlessProgram(argv);
    return halvex::HeadlessMain(argc, argv, arguments);
  }
  // The report needs no window: it is made before anything else starts.
  if (const qsizetype report = arguments.indexOf(QStringLiteral("--report")); report >= 0) {
    arguments.removeAt(report);
    return halvex::RunReportCommand(arguments);
  }
  // --help, --version and unknown arguments need no display: they are read
  // before the application connects to one, past Qt's arguments and values.
  const halvex::CommandLineAnswer answer =
      halvex::ReadCommandLine(halvex::WithoutQtArguments(arguments));
  if (!answer.startWindow) return Answer(answer);
  if (halvex::NoDisplayInEnvironment(arguments)) {
    Print(stderr, halvex::NoDisplayText());
    return 1;
  }

  heldMessages = new QList<HeldMessage>;
  previousHandler = qInstallMessageHandler(HoldDuringStart);
  QApplication app(argc, argv);
  ReleaseHeldMessages();
  // QApplication took what it knows on this platform; the rest is ours.
  const halvex::CommandLineAnswer left = halvex::ReadCommandLine(app.arguments().mid(1));
  if (!left.startWindow) return Answer(left);

  int status = 0;
  {
    // Before the window, which reserves its log: a session end from here on
    // is read by the event loop, never fatal.
    halvex::SessionEndSignals endSignals;
    halvex::IcmpEchoEngine engine;
    // Made first, so it goes last: what the window's end tells is written.
    halvex::HistoryRecorder history(halvex::DefaultHistoryPath());
    halvex::HalvexMain window(engine);
    // The path is probed during outages unless the user turned it off.
    window.Path().SetEnabled(halvex::PathProbeSetting());
    window.Events().Add(&history);
    // What the history cannot record is said where the history is looked at.
    QObject::connect(
        &history, &halvex::HistoryRecorder::ProblemChanged, &window.Graph(),
        [&window](const QString& problem) { window.Graph().ShowHistoryProblem(problem); });
    // Shutdown, logout, kill and Ctrl+C close the window as the user would.
    halvex::CloseOnSessionEnd(endSignals, window);
    window.show();
    status = app.exec();
  }  // the window's destruction is the last thing that writes
  EndWithinTeardownBound(status);
  return status;
}
