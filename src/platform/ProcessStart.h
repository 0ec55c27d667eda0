#pragma once
// Starting another program without waiting for it. Command lines are split
// into words and never handed to a shell, so no typed text can run a command.

#include <QString>
#include <QStringList>
#include <functional>

namespace halvex {

enum class ProcessWindow { Normal, Minimised };

// Receives the program and its arguments; true when the program started.
using ProcessLauncher = std::function<bool(const QString& program, const QStringList& arguments)>;

// Splits the command line into words (first word the program) and starts it.
// False when the line is empty or the program cannot be started.
bool StartCommandLine(const QString& commandLine, ProcessWindow window = ProcessWindow::Normal);

// Starts a program with arguments that are already words.
bool StartProgram(const QString& program, const QStringList& arguments,
                  ProcessWindow window = ProcessWindow::Normal);

// Installs a launcher (empty restores the real one) and returns the previous.
ProcessLauncher SetProcessLauncher(ProcessLauncher launcher);

}  // namespace halvex
