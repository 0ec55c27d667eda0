#pragma once
// File and directory services with the classic numeric failure codes that
// the program tells failures apart by.

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>

namespace halvex {

namespace FailureCode {
constexpr int None = 0;
constexpr int BadFileNameOrNumber = 52;
constexpr int FileNotFound = 53;
constexpr int DeviceIoError = 57;
constexpr int DiskFull = 61;
constexpr int FileAlreadyExists = 58;
constexpr int PermissionDenied = 70;
constexpr int PathFileAccessError = 75;
constexpr int PathNotFound = 76;
}  // namespace FailureCode

// The classic description of a failure code ("File not found", ...).
QString FailureDescription(int code);

// The failure code that an errno value stands for, given the path it was
// met on (a missing file in an existing folder is 53, a missing folder 76).
int FailureCodeForErrno(int error, const QString& path);

// Existence test: 0 when the path exists, else 53, 76, 52 or another code.
int FileTimeLookup(const QString& path);

// Creates one directory: 0, 75 when it exists, 76 when a parent is missing.
int MakeDirectory(const QString& path);

// Creates `folder` and every missing folder on the way to it, for this user
// only (0700, as the base directory rules ask); existing ones keep their
// mode. 0 when the folder is there afterwards, else a code.
int MakeFoldersForUser(const QString& folder);

int ChangeDirectory(const QString& path);
QString CurrentDirectory();

// 8-bit Latin-1 text (the registry's); characters outside Latin-1 become '?'.
// Text files go through ToFileText and FromFileText (TextEncoding.h).
QByteArray To8Bit(const QString& text);
QString From8Bit(const QByteArray& bytes);

// Appends bytes, creating the file when it does not exist: 0 or a code.
int AppendToFile(const QString& path, const QByteArray& bytes);

// Writes each line followed by CR LF, creating or emptying the file.
int WriteLines(const QString& path, const QList<QByteArray>& lines);

// Which file a name held when it was created (device and inode), so it can be
// told apart from another file that took the same name later.
struct FileIdentity {
  quint64 device = 0;
  quint64 inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Creates an empty file that must not exist yet (O_CREAT|O_EXCL): 0, 58 when
// the name exists (also when another process created it a moment earlier),
// or another code. `mode` is narrowed by the umask, as open's is.
int CreateNewFile(const QString& path, FileIdentity& created, int mode = 0666);

// Removes the file at `path` when it is still `identity` and still empty;
// true when it was removed.
bool RemoveIfEmpty(const QString& path, const FileIdentity& identity);

// Writes each line followed by CR LF into a new file beside `path` and
// renames it over `path`: a reader sees the old lines or the new ones, never
// part of them, and a crash part way leaves the old file. The file keeps its
// permission bits; a symbolic link, or a chain of them, keeps pointing at it
// (the last file of the chain is the one replaced). A folder that cannot be
// written while the file can (no new file may go beside it) has the file
// rewritten in place instead, which the caller's lock keeps readers of this
// program away from. 0 or a code; on a failure of both ways the old file is
// as it was, unless the rewrite in place itself broke off part way.
int ReplaceWithLines(const QString& path, const QList<QByteArray>& lines);

// Says `text` on standard error after "Halvex: ", the first time this
// process is given it; later calls with the same text say nothing. For
// failures the window does not show, so they are never silent.
void SayOnce(const QString& text);

// How long a write waits for another program's lock on its file before it
// goes on without it.
inline constexpr std::chrono::milliseconds kLockWait{2000};

enum class LockTaken {
  Held,       // the lock is ours
  Without,    // it did not come (or the file system has none): go on without it
  Abandoned,  // the caller's stillWanted said the write is no longer wanted
};

// Takes the exclusive advisory lock (flock) on an open file. While another
// program holds it, this waits in the event loop (the window and a run go
// on), trying again every few milliseconds, for up to kLockWait; then it
// gives Without and says once on standard error that `path` is written
// without its lock. A file whose lock stayed away is tried once, without a
// wait, until its lock is had again, so a stuck lock costs one wait, not one
// per write. `stillWanted`, when given, is asked after each sleep: handlers
// run in the wait and may have taken the write elsewhere.
LockTaken LockWithinBound(int descriptor, const QString& path,
                          const std::function<bool()>& stillWanted = {});

// An exclusive advisory lock (flock) on one file, held for a read-add-write
// while the object lives; the file is created when it does not exist. Other
// copies of the program are waited for as LockWithinBound does; a lock that
// does not come leaves the update to go on without it. A file that was
// renamed over while this one waited is locked anew, so the lock is always
// on the file the name holds.
class FileUpdateLock {
 public:
  explicit FileUpdateLock(const QString& path);
  ~FileUpdateLock();
  FileUpdateLock(const FileUpdateLock&) = delete;
  FileUpdateLock& operator=(const FileUpdateLock&) = delete;

  // 0 while the file is open for the update, locked or not; else the code
  // of the failure to open it for writing.
  int Code() const { return code_; }
  // True when the lock is ours; false when the update goes on without it.
  bool Held() const { return held_; }

 private:
  int descriptor_ = -1;
  int code_ = FailureCode::None;
  bool held_ = false;
};

struct ReadResult {
  int code = FailureCode::None;
  QList<QByteArray> lines;  // without their line ends
};

// Reads up to maxLines lines; a line ends at CR, CR LF or a lone LF.
ReadResult ReadLines(const QString& path, qsizetype maxLines);

}  // namespace halvex
