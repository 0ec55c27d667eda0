#pragma once
// Appends log records without losing any. A record that cannot be written
// now (folder gone, disk full, no permission) waits with its path and is
// written, in order, before the next record for that file; so a file never
// shows a recovery stamp without the error-start record it completes. A file
// that stays unwritable holds back only its own records, never another's.

#include <QByteArray>
#include <QString>
#include <deque>
#include <vector>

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
    qint64 sequence;  // arrival number, to find the oldest across files
    QByteArray bytes;
  };
  struct FileQueue {
    QString path;
    std::deque<PendingRecord> records;
  };
  // One queue per file that has records waiting, so a retry costs one
  // attempt per file, not one per record.
  std::vector<FileQueue> queues_;
  qsizetype waiting_ = 0;
  qint64 nextSequence_ = 0;
  qint64 dropped_ = 0;
};

}  // namespace halvex
