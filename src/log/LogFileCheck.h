#pragma once
// Whether a log file can be appended to, asked before a run starts so that
// a run whose log cannot be written is refused up front. The check writes
// nothing and leaves no file behind.

#include <QString>

namespace halvex {

// Empty when `path` can be opened for appending (an existing file) or
// created (a new one in a writable folder); else the system's reason. A file
// that does not exist yet is tried as a nameless file in its folder, which
// vanishes when closed, so the check also sees a read-only mount or a folder
// that takes no files (as root too, where permission bits do not count).
QString LogFileProblem(const QString& path);

}  // namespace halvex
