#pragma once
// Appends log records without losing any. A record that cannot be written
// now (folder gone, disk full, no permission) waits with its path and is
// written, in order, before the next record for that file and at every
// Retry; so a file never shows a recovery stamp without the error-start
// record it completes. A file that stays unwritable holds back only its own
// records, never another's. What still waits when the program ends is taken
// out whole (TakeWaiting) for a rescue file. Records given up because too
// many waited are not passed over in silence: the log gets a record that
// says how many, at its first write that succeeds.

#include <QByteArray>
#include <QList>
#include <QString>
#include <deque>
#include <vector>

namespace halvex {

class LogWriter {
 public:
  // Retries what is waiting, then appends this record; each write opens,
  // locks, appends and closes the file. A lock held by another program is
  // waited for in the event loop, for a bounded time (LockWithinBound);
  // a record appended by a handler during that wait joins the queue and is
  // written by the write under way, in order. Never throws. True when nothing is
  // left waiting (no record and no word of a loss).
  bool Append(const QString& path, const QByteArray& record);

  // Tries every waiting record again, oldest first per file. True when
  // nothing is left waiting (no record and no word of a loss).
  bool Retry();

  // The records still waiting for one file, oldest first.
  struct WaitingFile {
    QString path;
    QList<QByteArray> records;
    qint64 lost = 0;  // records of this file given up, not yet told in it
  };
  // Hands over every waiting record, files in the order their oldest record
  // arrived, and forgets them.
  QList<WaitingFile> TakeWaiting();

  // Records kept because they could not be written yet.
  qsizetype Waiting() const;

  // Records given up, oldest first, because the waiting list was full.
  qint64 Dropped() const;

  // True while records or a word of a loss wait.
  bool Holding() const;

  // Why the latest write that failed failed (an errno value); 0 before any.
  int LastError() const { return lastError_; }

  // The record that tells the log of `count` records given up.
  static QByteArray LossRecord(qint64 count);

  static constexpr qsizetype kMaxWaiting = 10000;

 private:
  struct PendingRecord {
    qint64 sequence;  // arrival number, to find the oldest across files
    QByteArray bytes;
  };
  struct FileQueue {
    QString path;
    std::deque<PendingRecord> records;
    qint64 lost = 0;       // records given up, not yet told in the file
    qint64 lostSince = 0;  // arrival number of the first of them
  };
  // One queue per file that has records waiting, so a retry costs one
  // attempt per file, not one per record.
  std::vector<FileQueue> queues_;
  void WriteWaiting();
  bool writing_ = false;  // a write is under way (maybe waiting for a lock)
  qint64 handOvers_ = 0;  // how often TakeWaiting took everything
  int lastError_ = 0;     // errno of the latest write that failed
  qsizetype waiting_ = 0;
  qint64 nextSequence_ = 0;
  qint64 dropped_ = 0;
};

}  // namespace halvex
