#pragma once
// What the command line asks for before any window exists: the version, the
// usage, or an error for an argument that neither Halvex nor Qt knows. Qt's
// own arguments (-session from a session manager, -style, -platform ...) go
// to Qt; every setting of Halvex is made in its window.

#include <QString>
#include <QStringList>

namespace halvex {

struct CommandLineAnswer {
  bool startWindow = true;  // false: print and leave with exitStatus
  int exitStatus = 0;
  QString standardOutput;
  QString standardError;
};

// `arguments` without the program's own name and without Qt's arguments.
CommandLineAnswer ReadCommandLine(const QStringList& arguments);

// `arguments` without the arguments that Qt documents for its applications
// and their values, so that "-session --help" is a session named "--help".
// Before the application exists this tells which arguments are the
// program's own; afterwards Qt's own leftovers decide.
QStringList WithoutQtArguments(const QStringList& arguments);

// The usage that --help prints.
QString UsageText();

// The one line printed when no graphical session can be reached.
QString NoDisplayText();

// True when a window could not even be tried: no platform was asked for and
// neither an X nor a Wayland display is named, in the environment or on the
// command line (`arguments`: -platform, -display).
bool NoDisplayInEnvironment(const QStringList& arguments = {});

}  // namespace halvex
