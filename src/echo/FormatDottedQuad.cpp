/*
 * Joins four bytes into IPv4 text.
 */
#include "echo/FormatDottedQuad.h"

namespace halvex {

QString FormatDottedQuad(const QByteArray& fourBytes) {
  if (fourBytes.size() < 4) return QString();
  QString text;
  text.reserve(15);
  for (int i = 0; i < 4; ++i) {
    if (i > 0) text += QLatin1Char('.');
    // Where char is signed, C0 would print as -64 without the cast, not 192.
    text += QString::number(static_cast<unsigned char>(fourBytes[i]));
  }
  return text;
}

}  // namespace halvex
