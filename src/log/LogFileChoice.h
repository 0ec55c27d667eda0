#pragma once
// Taking a log file name typed or picked in the chooser: create its folder,
// move the current directory there, and decide whether the name is usable.

#include <QString>

namespace halvex {

// The folder part of a chosen name: the text before its last "/". Empty when
// there is no "/" (a name in the current directory); "/" for a name at the
// root, so that "/a.txt" still names its folder.
QString DirectoryPart(const QString& fileNameText);

struct LogFileChoice {
  QString path;         // the name with its first doubled "/" repaired
  bool taken = false;   // false: keep the previous log file
  int failureCode = 0;  // when refused: the code whose description to show
};

// The chooser's OK: creates the folder part (one level), makes it the current
// directory unless a folder above it is missing, then looks the file up.
// Refused when a folder above is missing (76) or the name is unusable (52):
// too long, empty after the last "/", or the name of a folder.
// The side effects stay even when the choice is refused.
LogFileChoice ChooseLogFile(const QString& typedText);

}  // namespace halvex
