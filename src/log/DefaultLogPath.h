#pragma once
// Where the log goes by default, and the repair of a doubled separator that
// the chooser produces at a volume's root.

#include <QString>

#include "platform/FileServices.h"

namespace halvex {

// The first of <dir>/HalvexLog.txt, HalvexLog1.txt, HalvexLog2.txt ... that
// does not exist (its lookup reports 53). A folder whose lookups keep failing
// otherwise ends the search after kDefaultLogCandidates names, on the last one.
QString DefaultLogPath(const QString& currentDirectory);

inline constexpr int kDefaultLogCandidates = 10000;

// The default log name of one window, taken at its load so that a second
// window started in the same folder at the same moment takes the next name:
// two runs never share a log. The name is created empty, exclusively; the
// window gives it back (removes it) at its end or when the user chooses
// another log, if nothing was ever written to it, so opening and closing the
// program leaves no empty logs.
class DefaultLogReservation {
 public:
  // The first free default name in the folder, created for this window. A
  // name that another program created between the search and the creation
  // is passed over and the search goes on. In a folder where no file can be
  // created the same search runs in `fallbackFolder` (when given; made 0700
  // when missing), so the log does not silently go nowhere: a folder of the
  // program's own, so the log made there is the user's alone (0600). Where
  // that fails too, the first search's name is used as it is, unreserved.
  QString Reserve(const QString& currentDirectory, const QString& fallbackFolder = QString());

  // Removes the reserved file when it is still the file created here and is
  // still empty; from then on nothing is reserved. A file written to (or
  // replaced by another) stays.
  void Release();

  // True while `path` is the name this window reserved.
  bool Holds(const QString& path) const { return held_ && path == path_; }

  static constexpr int kAttempts = 100;

 private:
  // The search and the creation in one folder: true when a name was taken.
  bool ReserveIn(const QString& folder, QString& path, int mode);
  QString path_;
  FileIdentity identity_;
  bool held_ = false;
};

// Removes one "/" of the first pair of adjacent ones; later pairs stay.
QString RepairDoubledSeparator(const QString& path);

}  // namespace halvex
