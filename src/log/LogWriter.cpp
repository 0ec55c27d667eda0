#include "log/LogWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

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
  if (static_cast<qsizetype>(waiting_.size()) >= kMaxWaiting) {
    waiting_.pop_front();
    ++dropped_;
  }
  waiting_.push_back(PendingRecord{path, record});

  // One pass in arrival order. Once a file fails, its later records stay
  // behind the failed one so that its own order is kept.
  std::deque<PendingRecord> stillWaiting;
  QSet<QString> failedPaths;
  for (PendingRecord& pending : waiting_) {
    if (failedPaths.contains(pending.path) || !AppendWhole(pending.path, pending.bytes)) {
      failedPaths.insert(pending.path);
      stillWaiting.push_back(std::move(pending));
    }
  }
  waiting_ = std::move(stillWaiting);
  return waiting_.empty();
}

qsizetype LogWriter::Waiting() const { return static_cast<qsizetype>(waiting_.size()); }

qint64 LogWriter::Dropped() const { return dropped_; }

}  // namespace halvex
