#include "log/DefaultLogPath.h"

#include "platform/FileServices.h"

namespace halvex {

QString DefaultLogPath(const QString& currentDirectory) {
  QString base = currentDirectory;
  if (!base.endsWith(u'/')) base += u'/';
  base += QStringLiteral("HalvexLog");

  QString path = base + QStringLiteral(".txt");
  // Only "file not found" means free: a name that exists, or one that cannot
  // be looked up, is passed over.
  for (int n = 1; FileTimeLookup(path) != FailureCode::FileNotFound && n < kDefaultLogCandidates;
       ++n) {
    path = base + QString::number(n) + QStringLiteral(".txt");
  }
  return path;
}

QString RepairDoubledSeparator(const QString& path) {
  const qsizetype pair = path.indexOf(QStringLiteral("//"));
  if (pair < 0) return path;
  return path.left(pair + 1) + path.mid(pair + 2);
}

}  // namespace halvex
