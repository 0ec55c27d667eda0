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

// A file that does not start as an SQLite file is damaged before SQLite
// sees it: opened, SQLite would reset a -wal beside it that it cannot read.
bool StartsAsDatabase(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return true;  // missing or unreadable: SQLite says
  if (file.size() == 0) return true;                 // empty: a new file
  static const QByteArray kHeader("SQLite format 3\0", 16);
  return file.read(16) == kHeader;
}

Attempt TryOpen(sqlite3** out, const QString& path, int busyTimeoutMs) {
  if (!StartsAsDatabase(path)) return {Outcome::Damaged, QStringLiteral("not an SQLite file")};
  sqlite3* db = nullptr;
  const int code = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  *out = db;
  if (code != SQLITE_OK) return Fail(db, code);
  sqlite3_busy_timeout(db, busyTimeoutMs);
  if (sqlite3_db_readonly(db, "main") == 1)
    return {Outcome::Failed, QStringLiteral("the file can only be read")};

  int result = SQLITE_OK;
  // The version first: a newer file must not even get its journal mode set.
  const int version = ReadHistoryVersion(db, &result);
  if (version < 0) return Fail(db, result);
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

  if (version > 0) {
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
// name; never replaces anything.
bool MoveAside(const QString& path, const QDateTime& now, QString* movedTo, QString* error) {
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
  if (!MakeFolder(QFileInfo(path).absolutePath(), &result.problem)) return result;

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
    result.damage = attempt.reason;
    QString error;
    if (!MoveAside(path, now, &result.movedAsideTo, &error)) {
      result.problem = QStringLiteral("the file is damaged (%1) and %2").arg(attempt.reason, error);
      return result;
    }
    attempt = TryOpen(&db_, path, busyTimeoutMs);
  }
  if (attempt.outcome != Outcome::Opened) {
    Close();
    result.problem = attempt.reason;
    return result;
  }
  result.opened = true;
  return result;
}

void HistoryDatabase::Close() {
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

}  // namespace halvex
