#pragma once
// Whether another process has a file open, from its descriptors in /proc:
// how a test sees that a writer stands at a lock the test holds (a writer
// that tries the lock again and again is not listed as a waiter in
// /proc/locks).

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QThread>

namespace halvex::test {

inline bool HasFileOpen(qint64 pid, const QString& path) {
  const QString wanted = QFileInfo(path).canonicalFilePath();
  const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
  for (const QFileInfo& link :
       descriptors.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
    if (link.symLinkTarget() == wanted) return true;
  return false;
}

// Open now and still open a tenth of a second later: not a passing read but
// a write that waits.
inline bool KeepsFileOpen(qint64 pid, const QString& path) {
  if (!HasFileOpen(pid, path)) return false;
  QThread::msleep(100);
  return HasFileOpen(pid, path);
}

}  // namespace halvex::test
