#include "log/LogWriter.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "platform/FileServices.h"

namespace halvex {
namespace {

// Appends the whole record or nothing: a write cut short (disk full) is
// cut back, so the retry later does not leave half a record before it.
bool AppendWhole(const QString& path, const QByteArray& bytes) {
  const QFileInfo before(path);
  const qint64 sizeBefore = before.exists() && before.isFile() ? before.size() : 0;
  if (AppendToFile(path, bytes) == FailureCode::None) return true;
  QFile file(path);
  if (QFileInfo(path).isFile() && file.size() > sizeBefore) file.resize(sizeBefore);
  return false;
}

}  // namespace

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
    auto oldest = std::min_element(queues_.begin(), queues_.end(),
                                   [](const FileQueue& a, const FileQueue& b) {
                                     return a.records.front().sequence < b.records.front().sequence;
                                   });
    oldest->records.pop_front();
    if (oldest->records.empty()) queues_.erase(oldest);
    --waiting_;
    ++dropped_;
  }
  return waiting_ == 0;
}

bool LogWriter::Retry() {
  WriteWaiting();
  return waiting_ == 0;
}

QList<LogWriter::WaitingFile> LogWriter::TakeWaiting() {
  std::sort(queues_.begin(), queues_.end(), [](const FileQueue& a, const FileQueue& b) {
    return a.records.front().sequence < b.records.front().sequence;
  });
  QList<WaitingFile> taken;
  for (FileQueue& q : queues_) {
    WaitingFile file{q.path, {}};
    for (PendingRecord& record : q.records) file.records.append(std::move(record.bytes));
    taken.append(std::move(file));
  }
  queues_.clear();
  waiting_ = 0;
  return taken;
}

void LogWriter::WriteWaiting() {
  // Each file is written from its oldest record on; the first failure stops
  // that file only, so its own order is kept.
  for (FileQueue& q : queues_) {
    while (!q.records.empty() && AppendWhole(q.path, q.records.front().bytes)) {
      q.records.pop_front();
      --waiting_;
    }
  }
  std::erase_if(queues_, [](const FileQueue& q) { return q.records.empty(); });
}

qsizetype LogWriter::Waiting() const { return waiting_; }

qint64 LogWriter::Dropped() const { return dropped_; }

}  // namespace halvex
