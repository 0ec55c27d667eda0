#pragma once
// The history file opened for writing: its folder made (0700), WAL, a busy
// timeout so that two writers wait for each other, the tables brought up to
// date. A file of a newer version is refused and left as it is. A damaged
// file (SQLite finds it corrupt or not a database, or its quick check fails)
// is renamed aside with its -wal and -shm, never deleted, and a new one is
// started in its place; but only once no other program has it open (one
// that writes into it would go on writing into the file moved aside):
// until then it is written on as the other program does. The folder is made 0700 and the
// files 0600 (HistoryFile.h), looser ones of the user's tightened.

#include <sqlite3.h>
#include <sys/types.h>

#include <QDateTime>
#include <QString>

namespace halvex {

struct HistoryOpenResult {
  bool opened = false;
  QString problem;       // why the file cannot be written (when not opened)
  QString movedAsideTo;  // a damaged file now has this name; a new one was started
  QString damage;        // what was found wrong with it
  // Damaged, but another program has it open: it is opened and written on
  // all the same (damagedInUse), or, when that fails, tried again later
  // (waiting).
  bool damagedInUse = false;
  bool waiting = false;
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
  void MoveDamagedAside(const QString& path, const QString& damage, const QDateTime& now,
                        int busyTimeoutMs, HistoryOpenResult* result);

  sqlite3* db_ = nullptr;
  // The damaged file left in place for another program, and what was wrong.
  QString damage_;
  dev_t damagedDevice_ = 0;
  ino_t damagedInode_ = 0;
};

// SQLite's word that the file is damaged: corrupt, or not a database.
bool IsDamageCode(int code);

// The name a damaged file is moved to: "<path>.corrupt-<yyyyMMdd-HHmmss>".
QString DamagedFileName(const QString& path, const QDateTime& when);

}  // namespace halvex
