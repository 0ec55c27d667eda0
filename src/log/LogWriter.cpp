#include "log/LogWriter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <limits>

namespace halvex {
namespace {

// Appends the whole record or nothing: a write cut short (disk full) is
// cut back, so the retry later does not leave half a record before it.
// Another program appending to the same log (two windows on one chosen
// log) waits on the lock, so the cut never reaches its record: the size to
// go back to is read under the lock, after whatever it wrote.
bool AppendWhole(const QString& path, const QByteArray& bytes) {
  if (path.isEmpty()) return false;
  const int descriptor =
      open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (descriptor < 0) return false;
  while (flock(descriptor, LOCK_EX) != 0 && errno == EINTR) {
  }
  struct stat status {};
  const bool regular = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
  const off_t sizeBefore = regular ? status.st_size : 0;
  qsizetype written = 0;
  while (written < bytes.size()) {
    const ssize_t count = write(descriptor, bytes.constData() + written,
                                static_cast<std::size_t>(bytes.size() - written));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    written += count;
  }
  const bool whole = written == bytes.size();
  if (!whole && regular && written > 0) {
    [[maybe_unused]] const int cut = ftruncate(descriptor, sizeBefore);
  }
  // Closing the descriptor lets the lock go.
  return close(descriptor) == 0 && whole;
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
  // its records.
  while (waiting_ > kMaxWaiting) {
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
  return taken;
}

void LogWriter::WriteWaiting() {
  // Each file is written from its oldest record on; the first failure stops
  // that file only, so its own order is kept. A loss comes first: the
  // records given up were older than any still waiting.
  for (FileQueue& q : queues_) {
    if (q.lost > 0) {
      if (!AppendWhole(q.path, LossRecord(q.lost))) continue;
      q.lost = 0;
    }
    while (!q.records.empty() && AppendWhole(q.path, q.records.front().bytes)) {
      q.records.pop_front();
      --waiting_;
    }
  }
  std::erase_if(queues_, [](const FileQueue& q) { return q.records.empty() && q.lost == 0; });
}

qsizetype LogWriter::Waiting() const { return waiting_; }

qint64 LogWriter::Dropped() const { return dropped_; }

bool LogWriter::Holding() const { return !queues_.empty(); }

}  // namespace halvex
