/*
 * Starts programs from a command line or a ready word list; both paths meet in StartProgram, which
 * uses the installed launcher if there is one and a detached QProcess otherwise.
 */
#include "platform/ProcessStart.h"

#include <QProcess>

namespace halvex {
namespace {
ProcessLauncher& Installed() {
  static ProcessLauncher launcher;
  return launcher;
}
}  // namespace

bool StartProgram(const QString& program, const QStringList& arguments, ProcessWindow) {
  // A minimised start has no portable meaning on the desktops Halvex runs on.
  if (program.isEmpty()) return false;
  if (Installed()) return Installed()(program, arguments);
  return QProcess::startDetached(program, arguments);
}

bool StartCommandLine(const QString& commandLine, ProcessWindow window) {
  QStringList words = QProcess::splitCommand(commandLine);
  if (words.isEmpty()) return false;
  const QString program = words.takeFirst();
  return StartProgram(program, words, window);
}

ProcessLauncher SetProcessLauncher(ProcessLauncher launcher) {
  ProcessLauncher previous = std::move(Installed());
  // A moved-from std::function is left in an unspecified state, so this assignment is needed even
  // when the new launcher is empty.
  Installed() = std::move(launcher);
  return previous;
}

}  // namespace halvex
