#include "log/LogWriter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <functional>
#include <limits>

#include "log/RescueFile.h"
#include "platform/FileServices.h"

namespace halvex {
namespace {

enum class Appended { Whole, Failed, Abandoned };

// Appends the whole record or nothing: a write cut short (disk full) is
// cut back, so the retry later does not leave half a record before it.
// Another program appending to the same log (two windows on one chosen
// log) is waited for on the lock, so the cut never reaches its record: the
// size to go back to is read under the lock, after whatever it wrote. A
// lock that never comes is waited for a bounded time only, in the event
// loop; the record is then written without it rather than held.
Appended AppendWhole(const QString& path, const QByteArray& bytes, int& error,
                     const std::function<bool()>& stillWanted) {
  error = 0;
  if (path.isEmpty()) {
    error = ENOENT;
    return Appended::Failed;
  }
  // A log in a folder the user chose gets the usual mode (the umask decides);
  // one in the program's own state folder is the user's alone.
  const mode_t mode = InStateFolder(path) ? 0600 : 0666;
  const int descriptor =
      open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, mode);
  if (descriptor < 0) {
    error = errno;
    return Appended::Failed;
  }
  if (LockWithinBound(descriptor, path, stillWanted) == LockTaken::Abandoned) {
    close(descriptor);
    return Appended::Abandoned;
  }
  struct stat status {};
  const bool regular = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
  const off_t sizeBefore = regular ? status.st_size : 0;
  qsizetype written = 0;
  while (written < bytes.size()) {
    const ssize_t count = write(descriptor, bytes.constData() + written,
                                static_cast<std::size_t>(bytes.size() - written));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      error = count < 0 ? errno : ENOSPC;
      break;
    }
    written += count;
  }
  const bool whole = written == bytes.size();
  if (!whole && regular && written > 0) {
    [[maybe_unused]] const int cut = ftruncate(descriptor, sizeBefore);
  }
  // Closing the descriptor lets the lock go.
  if (close(descriptor) != 0 && whole) {
    error = errno;
    return Appended::Failed;
  }
  return whole ? Appended::Whole : Appended::Failed;
}

}  // namespace

namespace {

// Arrival number of the oldest thing a queue holds: its first record, or
// the first record it gave up when that is still to be told.
template <typename Queue>
qint64 Oldest(const Queue& q) {
  if (q.lost > 0) return q.lostSince;
  return q.records.empty() ? std::numeric_limits<qint64>::max() : q.records.front().sequence;
}

}  // namespace

QByteArray LogWriter::LossRecord(qint64 count) {
  return " \r\n" + QByteArray::number(count) +
         " records could not be kept in memory and are lost\r\n";
}

bool LogWriter::Append(const QString& path, const QByteArray& record) {
  auto queue = std::find_if(queues_.begin(), queues_.end(),
                            [&](const FileQueue& q) { return q.path == path; });
  if (queue == queues_.end()) queue = queues_.insert(queues_.end(), FileQueue{path, {}});
  queue->records.push_back(PendingRecord{nextSequence_++, record});
  ++waiting_;
  WriteWaiting();

  // Trimmed only after the attempt, so a file that has come back gets all of
  // its records; and never under a write that waits for a lock, which holds
  // the oldest record in hand.
  while (!writing_ && waiting_ > kMaxWaiting) {
    auto oldest = std::min_element(
        queues_.begin(), queues_.end(), [](const FileQueue& a, const FileQueue& b) {
          const qint64 first =
              a.records.empty() ? std::numeric_limits<qint64>::max() : a.records.front().sequence;
          const qint64 second =
              b.records.empty() ? std::numeric_limits<qint64>::max() : b.records.front().sequence;
          return first < second;
        });
    if (oldest->lost == 0) oldest->lostSince = oldest->records.front().sequence;
    ++oldest->lost;
    oldest->records.pop_front();
    --waiting_;
    ++dropped_;
  }
  return !Holding();
}

bool LogWriter::Retry() {
  WriteWaiting();
  return !Holding();
}

QList<LogWriter::WaitingFile> LogWriter::TakeWaiting() {
  std::sort(queues_.begin(), queues_.end(),
            [](const FileQueue& a, const FileQueue& b) { return Oldest(a) < Oldest(b); });
  QList<WaitingFile> taken;
  for (FileQueue& q : queues_) {
    WaitingFile file{q.path, {}, q.lost};
    for (PendingRecord& record : q.records) file.records.append(std::move(record.bytes));
    taken.append(std::move(file));
  }
  queues_.clear();
  waiting_ = 0;
  ++handOvers_;  // a write waiting for a lock leaves what was handed over alone
  return taken;
}

void LogWriter::WriteWaiting() {
  // A write waiting for a lock lets the window's handlers run, and they may
  // log too: their records join the queues, and this write, already under
  // way, takes them along in order.
  if (writing_) return;
  writing_ = true;
  const qint64 handOver = handOvers_;
  const auto stillWanted = [this, handOver] { return handOvers_ == handOver; };
  // Each file is written from its oldest record on; the first failure stops
  // that file only, so its own order is kept. A loss comes first: the
  // records given up were older than any still waiting. Queues are reached
  // by index, since a handler may add one while a write waits.
  for (std::size_t i = 0; i < queues_.size(); ++i) {
    int error = 0;
    if (queues_[i].lost > 0) {
      const Appended told =
          AppendWhole(queues_[i].path, LossRecord(queues_[i].lost), error, stillWanted);
      if (told == Appended::Abandoned) break;
      if (told == Appended::Failed) {
        lastError_ = error;
        continue;
      }
      queues_[i].lost = 0;
    }
    while (!queues_[i].records.empty()) {
      const QByteArray bytes = queues_[i].records.front().bytes;
      const Appended done = AppendWhole(queues_[i].path, bytes, error, stillWanted);
      if (done == Appended::Whole) {
        queues_[i].records.pop_front();
        --waiting_;
        continue;
      }
      if (done == Appended::Failed) lastError_ = error;
      break;
    }
    // Everything was handed over while this write waited.
    if (!stillWanted()) break;
  }
  std::erase_if(queues_, [](const FileQueue& q) { return q.records.empty() && q.lost == 0; });
  writing_ = false;
}

qsizetype LogWriter::Waiting() const { return waiting_; }

qint64 LogWriter::Dropped() const { return dropped_; }

bool LogWriter::Holding() const { return !queues_.empty(); }

}  // namespace halvex
