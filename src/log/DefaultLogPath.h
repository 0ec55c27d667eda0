#pragma once
// Where the log goes by default, and the repair of a doubled separator that
// the chooser produces at a volume's root.

#include <QString>

namespace halvex {

// The first of <dir>/HalvexLog.txt, HalvexLog1.txt, HalvexLog2.txt ... that
// does not exist (its lookup reports 53). A folder whose lookups keep failing
// otherwise ends the search after kDefaultLogCandidates names, on the last one.
QString DefaultLogPath(const QString& currentDirectory);

inline constexpr int kDefaultLogCandidates = 10000;

// Removes one "/" of the first pair of adjacent ones; later pairs stay.
QString RepairDoubledSeparator(const QString& path);

}  // namespace halvex
