#pragma once
// The history file opened for writing: its folder made (0700), WAL, a busy
// timeout so that two writers wait for each other, the tables brought up to
// date. A file of a newer version is refused and left as it is. A damaged
// file (SQLite finds it corrupt or not a database, or its quick check fails)
// is renamed aside with its -wal and -shm, never deleted, and a new one is
// started in its place.

#include <sqlite3.h>

#include <QDateTime>
#include <QString>

namespace halvex {

struct HistoryOpenResult {
  bool opened = false;
  QString problem;       // why the file cannot be written (when not opened)
  QString movedAsideTo;  // a damaged file now has this name; a new one was started
  QString damage;        // what was found wrong with it
};

class HistoryDatabase {
 public:
  HistoryDatabase() = default;
  ~HistoryDatabase() { Close(); }
  HistoryDatabase(const HistoryDatabase&) = delete;
  HistoryDatabase& operator=(const HistoryDatabase&) = delete;

  // `now` names a damaged file moved aside.
  HistoryOpenResult Open(const QString& path, int busyTimeoutMs, const QDateTime& now);
  void Close();
  bool IsOpen() const { return db_ != nullptr; }
  sqlite3* Handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// SQLite's word that the file is damaged: corrupt, or not a database.
bool IsDamageCode(int code);

// The name a damaged file is moved to: "<path>.corrupt-<yyyyMMdd-HHmmss>".
QString DamagedFileName(const QString& path, const QDateTime& when);

}  // namespace halvex
