/*
 * Gives GoogleTest PrintTo overloads in the global namespace, where argument-dependent lookup
 * finds them for these Qt types when an assertion fails. Line ends in byte arrays print as visible
 * escapes, so record mismatches stay readable.
 */
#pragma once
// Readable failure messages for Qt texts in GoogleTest assertions.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QByteArray& bytes, std::ostream* out) {
  *out << '"';
  for (char c : bytes) {
    if (c == '\r')
      *out << "\\r";
    else if (c == '\n')
      *out << "\\n";
    else
      *out << c;
  }
  *out << '"';
}

inline void PrintTo(const QStringList& list, std::ostream* out) {
  *out << '{';
  for (qsizetype i = 0; i < list.size(); ++i) {
    if (i) *out << ", ";
    PrintTo(list[i], out);
  }
  *out << '}';
}
