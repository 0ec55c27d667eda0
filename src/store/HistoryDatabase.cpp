#include "store/HistoryDatabase.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstring>

#include "store/HistoryFile.h"
#include "store/HistorySchema.h"
#include "store/SqliteStatement.h"

namespace halvex {

namespace {

// Makes the folder and the missing ones above it, private to the user as
// the data of one person.
bool MakeFolder(const QString& folder, QString* error) {
  const QFileInfo info(folder);
  if (info.isDir()) return true;
  const QString parent = info.absolutePath();
  if (parent != info.absoluteFilePath() && !MakeFolder(parent, error)) return false;
  if (::mkdir(QFile::encodeName(folder).constData(), 0700) == 0 || errno == EEXIST) return true;
  *error = QStringLiteral("cannot create the folder %1: %2")
               .arg(QDir::toNativeSeparators(folder), QString::fromLocal8Bit(std::strerror(errno)));
  return false;
}

enum class Outcome { Opened, Damaged, Failed };

struct Attempt {
  Outcome outcome = Outcome::Failed;
  QString reason;
  bool busy = false;  // another connection held the file at a step that does not wait
};

Attempt Fail(sqlite3* db, int code) {
  const int primary = code & 0xff;
  return {IsDamageCode(code) ? Outcome::Damaged : Outcome::Failed, SqliteError(db),
          primary == SQLITE_BUSY || primary == SQLITE_LOCKED};
}

// `damaged`: the file is known damaged and is written on all the same (the
// quick check's verdict is not asked again).
Attempt TryOpen(sqlite3** out, const QString& path, int busyTimeoutMs, bool damaged = false) {
  sqlite3* db = nullptr;
  const int code = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  *out = db;
  if (code != SQLITE_OK) return Fail(db, code);
  // A file just made has the umask's mode; its -wal and -shm take the
  // file's.
  TightenFile(path);
  // A file that does not start as an SQLite file is damaged before SQLite
  // reads it: reading, SQLite would reset a -wal beside it that it cannot
  // use. Read through SQLite's own descriptor (HistoryFile.h); an empty
  // file is a new one.
  static const QByteArray kHeader("SQLite format 3\0", 16);
  const QByteArray start = ReadFileStart(db, kHeader.size());
  if (!start.isEmpty() && start != kHeader)
    return {Outcome::Damaged, QStringLiteral("not an SQLite file")};
  sqlite3_busy_timeout(db, busyTimeoutMs);
  if (sqlite3_db_readonly(db, "main") == 1)
    return {Outcome::Failed, QStringLiteral("the file can only be read")};

  int result = SQLITE_OK;
  // The version first: a newer file must not even get its journal mode set.
  const int version = ReadHistoryVersion(db, &result);
  if (version < 0) return Fail(db, result);
  // Moved aside by another program between the open and this first read,
  // which took the lock that keeps it in place from now on: what was read
  // came from another file's WAL. Opened again, it is the file now there.
  if (FileMoved(db)) {
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    return {Outcome::Failed, QStringLiteral("the file was moved while it was opened"), true};
  }
  if (version > kHistorySchemaVersion)
    return {Outcome::Failed,
            QStringLiteral("the file was written by a newer Halvex (schema version %1; this one "
                           "knows %2) and is left unchanged")
                .arg(version)
                .arg(kHistorySchemaVersion)};

  {
    SqliteStatement wal(db, "PRAGMA journal_mode = WAL");
    result = wal.Step();
    if (result != SQLITE_ROW) return Fail(db, result);
    if (wal.Text(0).compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0)
      return {Outcome::Failed, QStringLiteral("the file cannot be put in WAL mode")};
  }
  // WAL makes NORMAL safe against a killed program; only a power cut may
  // lose the last transactions.
  ExecuteSql(db, "PRAGMA synchronous = NORMAL");

  if (version > 0 && !damaged) {
    SqliteStatement check(db, "PRAGMA quick_check(1)");
    result = check.Step();
    if (result != SQLITE_ROW) return Fail(db, result);
    const QString verdict = check.Text(0);
    if (verdict != QStringLiteral("ok")) return {Outcome::Damaged, verdict};
  }

  QString error;
  if (!UpgradeHistorySchema(db, &error, &result))
    return {IsDamageCode(result) ? Outcome::Damaged : Outcome::Failed, error};
  return {Outcome::Opened, QString()};
}

// Renames the file and its -wal and -shm to a free "<path>.corrupt-<stamp>"
// name; never replaces anything. Only while no program has the file open,
// and holding it meanwhile: a program that writes into it would go on
// writing into the file moved aside, and one that opens it then would
// join the file to another's WAL. `inUse` tells that it was left for that.
bool MoveAside(const QString& path, const QDateTime& now, QString* movedTo, QString* error,
               bool* inUse) {
  const SoleHold hold(path);
  *inUse = !hold.Held();
  if (*inUse) {
    *error = QStringLiteral(
        "another program still has it open: it is moved aside and a new one started once that "
        "program lets it go");
    return false;
  }
  QString target = DamagedFileName(path, now);
  for (int n = 2; QFileInfo::exists(target) || QFileInfo::exists(target + QStringLiteral("-wal"));
       ++n)
    target = DamagedFileName(path, now) + QLatin1Char('-') + QString::number(n);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const QString from = path + QLatin1String(suffix);
    if (!QFileInfo::exists(from)) continue;
    const QString to = target + QLatin1String(suffix);
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
      *error = QStringLiteral("it could not be moved aside to %1: %2")
                   .arg(to, QString::fromLocal8Bit(std::strerror(errno)));
      return false;
    }
  }
  *movedTo = target;
  return true;
}

}  // namespace

bool IsDamageCode(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

QString DamagedFileName(const QString& path, const QDateTime& when) {
  return path + QStringLiteral(".corrupt-") + when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

HistoryOpenResult HistoryDatabase::Open(const QString& path, int busyTimeoutMs,
                                        const QDateTime& now) {
  Close();
  HistoryOpenResult result;
  const QString folder = QFileInfo(path).absolutePath();
  if (!MakeFolder(folder, &result.problem)) return result;
  // Found looser (made by an older Halvex, another umask, a reader of a
  // read-only file): made the user's alone, and usable again.
  TightenFolder(folder);
  TightenCompanions(path);

  // The file found damaged at the last try and still there: no check again
  // while it waits to be moved aside.
  struct stat status {};
  const bool there = ::stat(QFile::encodeName(path).constData(), &status) == 0;
  if (there && !damage_.isEmpty() && status.st_dev == damagedDevice_ &&
      status.st_ino == damagedInode_) {
    MoveDamagedAside(path, damage_, now, busyTimeoutMs, &result);
    return result;
  }
  damage_.clear();
  if (!ClearUnusableCompanions(path, &result.problem)) return result;

  // Two programs making a new file at once meet where SQLite answers "busy"
  // without waiting (switching the file to WAL while the other reads it):
  // the open is tried again until the busy timeout has passed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeoutMs);
  Attempt attempt = TryOpen(&db_, path, busyTimeoutMs);
  while (attempt.busy && std::chrono::steady_clock::now() < deadline) {
    Close();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    attempt = TryOpen(&db_, path, busyTimeoutMs);
  }
  if (attempt.outcome == Outcome::Damaged) {
    Close();
    MoveDamagedAside(path, attempt.reason, now, busyTimeoutMs, &result);
    return result;
  }
  if (attempt.outcome != Outcome::Opened) {
    Close();
    result.problem = attempt.reason;
    return result;
  }
  result.opened = true;
  return result;
}

void HistoryDatabase::MoveDamagedAside(const QString& path, const QString& damage,
                                       const QDateTime& now, int busyTimeoutMs,
                                       HistoryOpenResult* result) {
  result->damage = damage;
  QString error;
  bool inUse = false;
  if (!MoveAside(path, now, &result->movedAsideTo, &error, &inUse)) {
    result->problem = QStringLiteral("the file is damaged (%1) and %2").arg(damage, error);
    if (!inUse) return;
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) == 0) {
      damage_ = damage;
      damagedDevice_ = status.st_dev;
      damagedInode_ = status.st_ino;
    }
    // Another program writes into it: this one does too, so that its rows
    // are kept beside the other's (not held in memory, where an end of
    // this program would lose them), and the file is moved aside once no
    // program has it open. When it cannot even be opened, the open waits.
    const Attempt attempt = TryOpen(&db_, path, busyTimeoutMs, true);
    if (attempt.outcome == Outcome::Opened) {
      result->opened = true;
      result->damagedInUse = true;
      result->problem.clear();
      return;
    }
    Close();
    result->waiting = true;
    return;
  }
  damage_.clear();
  const Attempt attempt = TryOpen(&db_, path, busyTimeoutMs);
  if (attempt.outcome != Outcome::Opened) {
    Close();
    result->problem = attempt.reason;
    return;
  }
  result->opened = true;
}

void HistoryDatabase::Close() {
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

}  // namespace halvex
