#pragma once
// What the history does to its file besides SQL, done through SQLite's own
// handle on it. In a program where SQLite has the file open, nothing else
// may open it (nor its -wal or -shm): closing any descriptor of a file
// drops every POSIX lock the program holds on it, and another program then
// takes the file for unused and removes its WAL while it is still written.
// Looking at names (stat, access, chmod, rename) opens nothing and is safe.

#include <sqlite3.h>

#include <QByteArray>
#include <QString>

namespace halvex {

// Up to `size` bytes from the start of the file `db` has open, read through
// SQLite's descriptor. Done before the first statement, it lets SQLite
// near nothing beside the file (no -wal, no -shm); fewer bytes when the
// file is shorter, none when it cannot be read.
QByteArray ReadFileStart(sqlite3* db, int size);

// True when the file `db` opened is no longer at its name: renamed or
// removed since.
bool FileMoved(sqlite3* db);

// SQLite's exclusive lock on the file, held while this lives: it is given
// only when no connection has the file open in WAL mode, in any program,
// this one's own included (each holds a shared lock for as long as it has
// the file open). While it is held no connection can begin to use the file.
class SoleHold {
 public:
  explicit SoleHold(const QString& path);
  ~SoleHold();
  SoleHold(const SoleHold&) = delete;
  SoleHold& operator=(const SoleHold&) = delete;

  bool Held() const { return held_; }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_file* file_ = nullptr;
  bool held_ = false;
};

// The history's folder and files are the user's alone: the folder 0700;
// the file keeps at most its owner's read and write bits; a -wal or -shm
// of ours is 0600 (a reader of a read-only file leaves them at 0444, which
// would keep every later writer out). Only what the user owns is changed.
void TightenFolder(const QString& folder);
void TightenFile(const QString& path);
void TightenCompanions(const QString& path);

// Removes a -shm that this user cannot use, and an empty -wal likewise,
// while no program has the file open (SQLite makes them anew from the
// WAL); false, with the reason, when one is left that keeps writers out.
bool ClearUnusableCompanions(const QString& path, QString* problem);

}  // namespace halvex
