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

QString DefaultLogReservation::Reserve(const QString& currentDirectory,
                                       const QString& fallbackFolder) {
  Release();
  QString path;
  // In the user's folder the log gets the usual mode (the umask decides).
  if (ReserveIn(currentDirectory, path, 0666) || fallbackFolder.isEmpty()) return path;
  // A read-only current folder (a terminal in /, a mounted share).
  QString elsewhere;
  if (MakeFoldersForUser(fallbackFolder) == FailureCode::None &&
      ReserveIn(fallbackFolder, elsewhere, 0600))
    return elsewhere;
  return path;
}

bool DefaultLogReservation::ReserveIn(const QString& folder, QString& path, int mode) {
  path = DefaultLogPath(folder);
  // Each name lost to another window exists from then on, so the next
  // search passes it; the bound only guards against a folder where names
  // keep appearing.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const int code = CreateNewFile(path, identity_, mode);
    if (code == FailureCode::None) {
      path_ = path;
      held_ = true;
      return true;
    }
    if (code != FailureCode::FileAlreadyExists) break;
    path = DefaultLogPath(folder);
  }
  return false;
}

void DefaultLogReservation::Release() {
  if (held_) RemoveIfEmpty(path_, identity_);
  held_ = false;
  path_.clear();
}

QString RepairDoubledSeparator(const QString& path) {
  const qsizetype pair = path.indexOf(QStringLiteral("//"));
  if (pair < 0) return path;
  return path.left(pair + 1) + path.mid(pair + 2);
}

}  // namespace halvex
