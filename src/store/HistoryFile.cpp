#include "store/HistoryFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <algorithm>

namespace halvex {

namespace {

sqlite3_file* FileOf(sqlite3* db) {
  sqlite3_file* file = nullptr;
  if (!db || sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK)
    return nullptr;
  return file && file->pMethods ? file : nullptr;
}

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

bool Owned(const struct stat& status) { return status.st_uid == ::geteuid(); }

// Takes group and other bits (and any the owner should not have) away from
// a file of ours; `keep` the bits that stay.
void Tighten(const QString& path, mode_t keep, mode_t add = 0) {
  struct stat status {};
  const QByteArray native = Native(path);
  if (::stat(native.constData(), &status) != 0 || !Owned(status)) return;
  const mode_t mode = status.st_mode & 07777;
  const mode_t wanted = (mode & keep) | add;
  if (wanted != mode) ::chmod(native.constData(), wanted);
}

}  // namespace

QByteArray ReadFileStart(sqlite3* db, int size) {
  sqlite3_file* file = FileOf(db);
  if (!file) return {};
  sqlite3_int64 length = 0;
  if (file->pMethods->xFileSize(file, &length) != SQLITE_OK) return {};
  const int count = static_cast<int>(std::min<sqlite3_int64>(length, size));
  QByteArray bytes(count, '\0');
  if (count > 0 && file->pMethods->xRead(file, bytes.data(), count, 0) != SQLITE_OK) return {};
  return bytes;
}

bool FileMoved(sqlite3* db) {
  int moved = 0;
  return db && sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
         moved != 0;
}

SoleHold::SoleHold(const QString& path) {
  // Opening reads nothing: the connection touches neither -wal nor -shm.
  if (sqlite3_open_v2(Native(path).constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    return;
  file_ = FileOf(db_);
  if (!file_) return;
  // Shared first, then exclusive, as SQLite itself climbs; a refusal of
  // either leaves nothing held.
  held_ = file_->pMethods->xLock(file_, SQLITE_LOCK_SHARED) == SQLITE_OK &&
          file_->pMethods->xLock(file_, SQLITE_LOCK_EXCLUSIVE) == SQLITE_OK;
  if (!held_) file_->pMethods->xUnlock(file_, SQLITE_LOCK_NONE);
}

SoleHold::~SoleHold() {
  if (file_) file_->pMethods->xUnlock(file_, SQLITE_LOCK_NONE);
  if (db_) sqlite3_close_v2(db_);
}

void TightenFolder(const QString& folder) { Tighten(folder, 0700); }

void TightenFile(const QString& path) { Tighten(path, 0600); }

void TightenCompanions(const QString& path) {
  for (const char* suffix : {"-wal", "-shm"}) Tighten(path + QLatin1String(suffix), 0600, 0600);
}

bool ClearUnusableCompanions(const QString& path, QString* problem) {
  for (const char* suffix : {"-shm", "-wal"}) {
    const QString companion = path + QLatin1String(suffix);
    const QByteArray native = Native(companion);
    struct stat status {};
    if (::lstat(native.constData(), &status) != 0) continue;
    if (S_ISREG(status.st_mode) && ::access(native.constData(), R_OK | W_OK) == 0) continue;
    // A -shm is only an index of the WAL, and a WAL without a frame holds
    // nothing: either is made anew once no program has the file open.
    const bool rebuilt = QLatin1String(suffix) == QLatin1String("-shm") || status.st_size == 0;
    if (rebuilt && S_ISREG(status.st_mode)) {
      const SoleHold hold(path);
      if (hold.Held() && ::unlink(native.constData()) == 0) continue;
    }
    *problem = QStringLiteral("%1 beside it cannot be written by this user")
                   .arg(QDir::toNativeSeparators(companion));
    return false;
  }
  return true;
}

}  // namespace halvex
