#pragma once
// Appends log records without losing any. A record that cannot be written
// now (folder gone, disk full, no permission) waits with its path and is
// written, in order, before the next record for that file; so a file never
// shows a recovery stamp without the error-start record it completes. A file
// that stays unwritable holds back only its own records, never another's.

#include <QByteArray>
#include <QString>
#include <deque>

namespace halvex {

class LogWriter {
 public:
  // Retries what is waiting, then appends this record; each write opens,
  // appends and closes the file. Never throws. True when nothing is left
  // waiting.
  bool Append(const QString& path, const QByteArray& record);

  // Records kept because they could not be written yet.
  qsizetype Waiting() const;

  // Records given up, oldest first, because the waiting list was full.
  qint64 Dropped() const;

  static constexpr qsizetype kMaxWaiting = 10000;

 private:
  struct PendingRecord {
    QString path;
    QByteArray bytes;
  };
  std::deque<PendingRecord> waiting_;
  qint64 dropped_ = 0;
};

}  // namespace halvex
