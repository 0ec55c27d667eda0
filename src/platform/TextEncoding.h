#pragma once
// The character set of the text files the program writes and reads (the log
// and the host history): the system's, which on Linux is the locale's. A
// UTF-8 locale (every current desktop) gets UTF-8; anything else (the C or
// POSIX locale, a Latin-1 locale) gets 8-bit Latin-1, where a character
// outside Latin-1 becomes '?'. ASCII is the same bytes either way.

#include <QByteArray>
#include <QString>

namespace halvex {

enum class TextEncoding { Latin1, Utf8 };

// The encoding that a C library character set name (nl_langinfo(CODESET))
// stands for: "UTF-8" (in any spelling glibc accepts) is UTF-8, all else
// Latin-1.
TextEncoding TextEncodingOfCodeset(const char* codeset);

// The text file encoding of the locale now in force for LC_CTYPE.
TextEncoding SystemTextEncoding();

QByteArray EncodeText(const QString& text, TextEncoding encoding);

// UTF-8 bytes that are not valid UTF-8 (a file written by hand or under a
// Latin-1 locale) are read as Latin-1, so no byte turns into a replacement
// character.
QString DecodeText(const QByteArray& bytes, TextEncoding encoding);

// The two above in the system's encoding: what the log and the host history
// use for every line.
QByteArray ToFileText(const QString& text);
QString FromFileText(const QByteArray& bytes);

}  // namespace halvex
