// Halvex starts with its main window: load, show, run the event loop.
// The session-end signals are a close of that window.
#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QList>
#include <cstdio>

#include "app/CommandLine.h"
#include "app/HalvexMain.h"
#include "app/HeadlessRun.h"
#include "echo/IcmpEchoEngine.h"
#include "platform/SessionEndSignals.h"

namespace {

void Print(std::FILE* stream, const QString& text) {
  const QByteArray bytes = text.toLocal8Bit();
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
  std::fflush(stream);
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
  // A run without a window reads its own options and needs no display.
  if (arguments.removeAll(QStringLiteral("--headless")) > 0)
    return halvex::HeadlessMain(argc, argv, arguments);
  const halvex::CommandLineAnswer answer = halvex::ReadCommandLine(arguments);
  if (!answer.startWindow) {
    Print(stdout, answer.standardOutput);
    Print(stderr, answer.standardError);
    return answer.exitStatus;
  }
  if (halvex::NoDisplayInEnvironment()) {
    Print(stderr, halvex::NoDisplayText());
    return 1;
  }

  heldMessages = new QList<HeldMessage>;
  previousHandler = qInstallMessageHandler(HoldDuringStart);
  QApplication app(argc, argv);
  ReleaseHeldMessages();

  halvex::IcmpEchoEngine engine;
  halvex::HalvexMain window(engine);
  // Shutdown, logout, kill and Ctrl+C close the window as the user would.
  halvex::CloseOnSessionEnd(window);
  window.show();
  return app.exec();
}
