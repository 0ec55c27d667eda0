#pragma once
// The host list: the file "lastping" of recently pinged hosts and the list
// of the host box that mirrors it by position. Entry 0 of the list is always
// blank; entry k holds the host of line k + 1 of the file, newest first.

#include <QString>
#include <QStringList>

namespace halvex {

// Opened relative to the current directory at each access, so a change of
// directory by the log file chooser moves the host list with it.
constexpr const char* kHostListFileName = "lastping";

// Both the read and the write go through this many lines (0..25).
constexpr qsizetype kHostListBufferLines = 26;

// An addition that brings the list above this many entries drops entry 25.
constexpr qsizetype kHostListMaxEntries = 25;

// Blanks entry 0 (appending it to an empty list), then lets lines 2.. of the
// file replace or append entries 1.. position by position, up to the first
// empty line, the end of the file or line 26. Line 1 is never shown. A file
// that is missing or cannot be read leaves the other entries as they are.
void ReadHostList(QStringList& entries);

// Reads the host list, then looks the host up exactly (case and blanks count,
// the last match wins, the blank entry 0 matches an empty host). A known
// host gives its index and nothing is written. A new host goes in at 1, the
// entry at 25 goes when the list grows past 25, the list is written back and
// the result is 1. A failing write leaves the file alone and is said once on
// standard error; the list is updated all the same. A folder that cannot be
// written has the file rewritten in place.
int RememberHost(QStringList& entries, const QString& host);

}  // namespace halvex
