#pragma once
// What the command line asks for before any window exists: the version, the
// usage, or an error for an argument the program does not know. Halvex takes
// no other argument; every setting is made in its window.

#include <QString>
#include <QStringList>

namespace halvex {

struct CommandLineAnswer {
  bool startWindow = true;  // false: print and leave with exitStatus
  int exitStatus = 0;
  QString standardOutput;
  QString standardError;
};

// `arguments` without the program's own name.
CommandLineAnswer ReadCommandLine(const QStringList& arguments);

// The usage that --help prints.
QString UsageText();

// The one line printed when no graphical session can be reached.
QString NoDisplayText();

// True when a window could not even be tried: no platform was asked for and
// neither an X nor a Wayland display is named in the environment.
bool NoDisplayInEnvironment();

}  // namespace halvex
