#pragma once
// The line a log file is left open on (an error-start record waiting for
// its recovery stamp), and the records that must not split it: they wait
// and go right after the record that closes that line.

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

namespace halvex {

class OpenLine {
 public:
  // True while the last record handed over for `path` left its line open.
  bool IsOpen(const QString& path) const { return open_.contains(path); }

  // Keeps a record for after the next record that leaves no line open.
  void Hold(const QByteArray& record) { held_.append(record); }
  qsizetype Held() const { return held_.size(); }

  // Notes a record just handed over for `path`: one that does not end its
  // last line leaves the line open. Returns the held records, oldest first,
  // when the file now has no open line; they are then forgotten.
  QList<QByteArray> Written(const QString& path, const QByteArray& record);

 private:
  QSet<QString> open_;
  QList<QByteArray> held_;
};

}  // namespace halvex
