#pragma once
// The host box holds one line of printable text: what is pasted into it is
// cut at its first line break, as a single-line edit box does, and control
// characters are dropped, so nothing typed or pasted there can put a line
// of its own into the log, "lastping", the caption or a command line.

#include <QString>

namespace halvex {

// Line feed, carriage return, vertical tab, form feed, next line (U+0085)
// and the Unicode line and paragraph separators.
bool IsLineBreak(QChar c);

// Control characters (C0, DEL, C1) and the line and paragraph separators.
bool IsHostControl(QChar c);

QString WithoutControls(const QString& text);

// What of an inserted text stays in the box: the part before its first line
// break, without control characters.
QString InsertedHostText(const QString& inserted);

struct HostBoxEdit {
  QString text;
  int cursor = 0;
};

// The box held `before`; it now holds `after` with the cursor at `cursor`,
// which stands at the end of what was just inserted. Returns the box's text
// with the inserted part cut down by InsertedHostText and any other control
// character dropped, and where the cursor goes.
HostBoxEdit CleanHostBoxEdit(const QString& before, const QString& after, int cursor);

}  // namespace halvex
