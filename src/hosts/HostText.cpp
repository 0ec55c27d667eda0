#include "hosts/HostText.h"

#include <algorithm>

namespace halvex {

bool IsLineBreak(QChar c) {
  const char16_t u = c.unicode();
  return u == u'\n' || u == u'\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 ||
         u == 0x2029;
}

bool IsHostControl(QChar c) {
  const char16_t u = c.unicode();
  return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029;
}

QString WithoutControls(const QString& text) {
  QString clean;
  clean.reserve(text.size());
  for (const QChar c : text)
    if (!IsHostControl(c)) clean.append(c);
  return clean;
}

QString InsertedHostText(const QString& inserted) {
  const auto lineBreak = std::find_if(inserted.begin(), inserted.end(), IsLineBreak);
  return WithoutControls(inserted.left(lineBreak - inserted.begin()));
}

HostBoxEdit CleanHostBoxEdit(const QString& before, const QString& after, int cursor) {
  cursor = std::clamp(cursor, 0, static_cast<int>(after.size()));
  // What follows the cursor was in the box before; what precedes it is the
  // common start of both texts plus the inserted part.
  const qsizetype tail = after.size() - cursor;
  const qsizetype headLimit =
      std::max<qsizetype>(0, std::min<qsizetype>(cursor, before.size() - tail));
  qsizetype head = 0;
  while (head < headLimit && before[head] == after[head]) ++head;
  const QString kept = InsertedHostText(after.mid(head, cursor - head));
  HostBoxEdit edit;
  edit.text = WithoutControls(after.left(head)) + kept;
  edit.cursor = static_cast<int>(edit.text.size());
  edit.text += WithoutControls(after.right(tail));
  return edit;
}

}  // namespace halvex
