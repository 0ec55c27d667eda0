/*
 * Converts between QString and file bytes as UTF-8 or Latin-1, chosen by the locale's codeset. The
 * system variants ask for the codeset on every call, so a later change of locale affects the text
 * that follows.
 */
#include "platform/TextEncoding.h"

#include <langinfo.h>

#include <QStringDecoder>
#include <QStringEncoder>

namespace halvex {

TextEncoding TextEncodingOfCodeset(const char* codeset) {
  if (!codeset) return TextEncoding::Latin1;
  // glibc names it "UTF-8"; "utf8" and "UTF8" are the spellings of locale
  // names that some systems hand back unchanged.
  const QByteArray name = QByteArray(codeset).toLower();
  return name == "utf-8" || name == "utf8" ? TextEncoding::Utf8 : TextEncoding::Latin1;
}

TextEncoding SystemTextEncoding() { return TextEncodingOfCodeset(nl_langinfo(CODESET)); }

QByteArray EncodeText(const QString& text, TextEncoding encoding) {
  if (encoding == TextEncoding::Utf8) return text.toUtf8();
  QByteArray out;
  out.reserve(text.size());
  // This goes by UTF-16 unit: U+00E9 becomes the byte 0xE9, while a character stored as a
  // surrogate pair becomes two '?'.
  for (QChar c : text) out.append(c.unicode() < 256 ? static_cast<char>(c.unicode()) : '?');
  return out;
}

QString DecodeText(const QByteArray& bytes, TextEncoding encoding) {
  if (encoding == TextEncoding::Utf8) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    // One invalid sequence discards the whole decoded text, and all the bytes are read again as
    // Latin-1.
    if (!utf8.hasError()) return text;
  }
  return QString::fromLatin1(bytes);
}

QByteArray ToFileText(const QString& text) { return EncodeText(text, SystemTextEncoding()); }

QString FromFileText(const QByteArray& bytes) { return DecodeText(bytes, SystemTextEncoding()); }

}  // namespace halvex
