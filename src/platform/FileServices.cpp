#include "platform/FileServices.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <limits.h>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "platform/TextEncoding.h"
#include "platform/Yield.h"

namespace halvex {

QString FailureDescription(int code) {
  switch (code) {
    case 0: return QString();
    case 5: return QStringLiteral("Invalid procedure call or argument");
    case 52: return QStringLiteral("Bad file name or number");
    case 53: return QStringLiteral("File not found");
    case 55: return QStringLiteral("File already open");
    case 57: return QStringLiteral("Device I/O error");
    case 58: return QStringLiteral("File already exists");
    case 61: return QStringLiteral("Disk full");
    case 62: return QStringLiteral("Input past end of file");
    case 67: return QStringLiteral("Too many files");
    case 68: return QStringLiteral("Device unavailable");
    case 70: return QStringLiteral("Permission denied");
    case 71: return QStringLiteral("Disk not ready");
    case 75: return QStringLiteral("Path/File access error");
    case 76: return QStringLiteral("Path not found");
    default: return QStringLiteral("Application-defined or object-defined error");
  }
}

namespace {
bool ParentIsFolder(const QString& path) {
  const QFileInfo info(path);
  const QFileInfo parent(info.absolutePath());
  return parent.exists() && parent.isDir();
}
}  // namespace

int FailureCodeForErrno(int error, const QString& path) {
  switch (error) {
    case 0: return FailureCode::None;
    case ENOENT: return ParentIsFolder(path) ? FailureCode::FileNotFound : FailureCode::PathNotFound;
    case ENOTDIR: return FailureCode::PathNotFound;
    case ENAMETOOLONG:
    case EINVAL: return FailureCode::BadFileNameOrNumber;
    case EACCES:
    case EPERM:
    case EROFS: return FailureCode::PermissionDenied;
    case ENOSPC:
    case EDQUOT: return FailureCode::DiskFull;
    case EIO: return FailureCode::DeviceIoError;
    case EMFILE:
    case ENFILE: return 67;
    default: return FailureCode::PathFileAccessError;
  }
}

int FileTimeLookup(const QString& path) {
  if (path.isEmpty() || path.contains(QChar(0))) return FailureCode::BadFileNameOrNumber;
  const QByteArray native = QFile::encodeName(path);
  struct stat st {};
  if (::stat(native.constData(), &st) == 0) return FailureCode::None;
  return FailureCodeForErrno(errno, path);
}

int MakeDirectory(const QString& path) {
  if (path.isEmpty() || path.contains(QChar(0))) return FailureCode::BadFileNameOrNumber;
  const QByteArray native = QFile::encodeName(path);
  if (::mkdir(native.constData(), 0777) == 0) return FailureCode::None;
  if (errno == EEXIST) return FailureCode::PathFileAccessError;
  return FailureCodeForErrno(errno, path);
}

int MakeFoldersForUser(const QString& folder) {
  if (folder.isEmpty() || folder.contains(QChar(0))) return FailureCode::BadFileNameOrNumber;
  const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  int error = 0;
  for (qsizetype slash = absolute.indexOf(u'/', 1);; slash = absolute.indexOf(u'/', slash + 1)) {
    const QString step = slash < 0 ? absolute : absolute.left(slash);
    error = ::mkdir(QFile::encodeName(step).constData(), 0700) == 0 ? 0 : errno;
    if (slash < 0) break;
  }
  if (QFileInfo(absolute).isDir()) return FailureCode::None;
  return FailureCodeForErrno(error ? error : ENOTDIR, absolute);
}

int ChangeDirectory(const QString& path) {
  if (path.isEmpty()) return FailureCode::BadFileNameOrNumber;
  const QByteArray native = QFile::encodeName(path);
  if (::chdir(native.constData()) == 0) return FailureCode::None;
  return FailureCodeForErrno(errno, path);
}

QString CurrentDirectory() {
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer)) return QFile::decodeName(buffer);
  return QDir::currentPath();
}

QByteArray To8Bit(const QString& text) { return EncodeText(text, TextEncoding::Latin1); }

QString From8Bit(const QByteArray& bytes) { return QString::fromLatin1(bytes); }

namespace {
int WriteAll(const QString& path, const char* mode, const QByteArray& bytes) {
  if (path.isEmpty()) return FailureCode::BadFileNameOrNumber;
  errno = 0;
  std::FILE* file = std::fopen(QFile::encodeName(path).constData(), mode);
  if (!file) return FailureCodeForErrno(errno, path);
  const std::size_t written = std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), file);
  int error = written == static_cast<std::size_t>(bytes.size()) ? 0 : (errno ? errno : EIO);
  if (std::fflush(file) != 0 && !error) error = errno ? errno : EIO;
  if (std::fclose(file) != 0 && !error) error = errno ? errno : EIO;
  return error ? FailureCodeForErrno(error, path) : FailureCode::None;
}
}  // namespace

int AppendToFile(const QString& path, const QByteArray& bytes) { return WriteAll(path, "ab", bytes); }

int WriteLines(const QString& path, const QList<QByteArray>& lines) {
  QByteArray bytes;
  for (const QByteArray& line : lines) bytes += line + "\r\n";
  return WriteAll(path, "wb", bytes);
}

namespace {
// The file a path names: every symbolic link of a chain is followed, so that
// each link is kept and the file at its end is the one locked and replaced.
QByteArray NativeTarget(const QString& path) {
  QByteArray current = QFile::encodeName(path);
  // The kernel's own bound on links in one lookup; a loop ends there too.
  for (int hop = 0; hop < 40; ++hop) {
    char link[PATH_MAX];
    const ssize_t length = ::readlink(current.constData(), link, sizeof link);
    if (length < 0 || length >= static_cast<ssize_t>(sizeof link)) break;
    QByteArray next(link, length);
    // A relative target is relative to the folder that holds the link.
    if (!next.startsWith('/')) {
      const qsizetype slash = current.lastIndexOf('/');
      if (slash >= 0) next = current.left(slash + 1) + next;
    }
    current = next;
  }
  return current;
}

// Writes all of `bytes` at `offset`: 0 or an errno value.
int WriteAllAt(int file, const QByteArray& bytes, off_t offset) {
  for (qsizetype done = 0; done < bytes.size();) {
    const ssize_t n = ::pwrite(file, bytes.constData() + done,
                               static_cast<size_t>(bytes.size() - done), offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    done += n;
  }
  return 0;
}

// The fallback of ReplaceWithLines for a folder where no new file may go: the
// same file, its content written over from the start and cut to its length.
int RewriteInPlace(const QByteArray& target, const QByteArray& bytes) {
  const int file = ::open(target.constData(), O_WRONLY | O_CLOEXEC);
  if (file < 0) return errno;
  int error = WriteAllAt(file, bytes, 0);
  if (!error && ::ftruncate(file, static_cast<off_t>(bytes.size())) != 0) error = errno;
  if (!error && ::fsync(file) != 0) error = errno;
  if (::close(file) != 0 && !error) error = errno;
  return error;
}

// Errors that say the folder refuses a new entry while a file in it may
// still be written.
bool FolderRefuses(int error) { return error == EACCES || error == EPERM || error == EROFS; }

int CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<int>(mask);
}
}  // namespace

int CreateNewFile(const QString& path, FileIdentity& created, int mode) {
  if (path.isEmpty() || path.contains(QChar(0))) return FailureCode::BadFileNameOrNumber;
  const int file = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          static_cast<mode_t>(mode));
  if (file < 0)
    return errno == EEXIST ? FailureCode::FileAlreadyExists : FailureCodeForErrno(errno, path);
  struct stat st {};
  const int error = ::fstat(file, &st) == 0 ? 0 : errno;
  ::close(file);
  if (error) return FailureCodeForErrno(error, path);
  created = {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)};
  return FailureCode::None;
}

bool RemoveIfEmpty(const QString& path, const FileIdentity& identity) {
  const QByteArray native = QFile::encodeName(path);
  struct stat st {};
  if (::lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0)
    return false;
  if (FileIdentity{static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)} != identity)
    return false;
  return ::unlink(native.constData()) == 0;
}

int ReplaceWithLines(const QString& path, const QList<QByteArray>& lines) {
  if (path.isEmpty() || path.contains(QChar(0))) return FailureCode::BadFileNameOrNumber;
  const QByteArray target = NativeTarget(path);
  QByteArray bytes;
  for (const QByteArray& line : lines) bytes += line + "\r\n";

  // The new file goes into the same folder, so the rename never crosses file
  // systems; its name starts with a dot and keeps out of the user's way.
  const qsizetype slash = target.lastIndexOf('/');
  QByteArray temporary = target.left(slash + 1) + '.' + target.mid(slash + 1) + ".XXXXXX";
  const int file = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (file < 0) {
    const int refused = errno;
    if (!FolderRefuses(refused)) return FailureCodeForErrno(refused, path);
    const int error = RewriteInPlace(target, bytes);
    return error ? FailureCodeForErrno(error, path) : FailureCode::None;
  }

  struct stat old {};
  const bool hadFile = ::stat(target.constData(), &old) == 0;
  int error = 0;
  for (qsizetype done = 0; done < bytes.size() && !error;) {
    const ssize_t n =
        ::write(file, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (n < 0 && errno != EINTR) error = errno;
    if (n > 0) done += n;
  }
  if (hadFile) {
    (void)::fchown(file, old.st_uid, old.st_gid);  // only root can give it away; fine if not
    if (!error && ::fchmod(file, old.st_mode & 07777) != 0) error = errno;
  } else if (!error && ::fchmod(file, 0666 & ~CurrentUmask()) != 0) {
    error = errno;
  }
  if (!error && ::fsync(file) != 0) error = errno;
  if (::close(file) != 0 && !error) error = errno;
  if (!error && ::rename(temporary.constData(), target.constData()) != 0) error = errno;
  if (error) {
    ::unlink(temporary.constData());
    return FailureCodeForErrno(error, path);
  }
  return FailureCode::None;
}

void SayOnce(const QString& text) {
  static std::mutex guard;
  static std::set<QString> said;
  {
    const std::lock_guard<std::mutex> held(guard);
    if (!said.insert(text).second) return;
  }
  const QByteArray line = "Halvex: " + text.toLocal8Bit() + '\n';
  std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
  std::fflush(stderr);
}

namespace {

// Files whose lock did not come within the bound, by device and inode: tried
// without a wait until their lock is had again.
std::mutex stuckGuard;
std::set<std::pair<dev_t, ino_t>> stuckLocks;

// Between two tries of a lock held by another program.
constexpr auto kLockRetry = std::chrono::milliseconds(20);

int TryLock(int descriptor) {
  int locked;
  do {
    locked = ::flock(descriptor, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  return locked == 0 ? 0 : errno;
}

}  // namespace

LockTaken LockWithinBound(int descriptor, const QString& path,
                          const std::function<bool()>& stillWanted) {
  struct stat status {};
  const bool known = ::fstat(descriptor, &status) == 0;
  const std::pair<dev_t, ino_t> file{status.st_dev, status.st_ino};
  int error = TryLock(descriptor);
  if (error == 0) {
    const std::lock_guard<std::mutex> held(stuckGuard);
    stuckLocks.erase(file);
    return LockTaken::Held;
  }
  // A file system without locks (ENOLCK, EINVAL) has nothing to wait for.
  if (error != EWOULDBLOCK) return LockTaken::Without;
  {
    const std::lock_guard<std::mutex> held(stuckGuard);
    if (known && stuckLocks.count(file)) return LockTaken::Without;
  }
  const SteadyTime deadline = SteadyNow() + kLockWait;
  for (SteadyTime now = SteadyNow(); now < deadline; now = SteadyNow()) {
    // The program is ending when the waits are ended: there is no event loop
    // to sleep in any more, but the record still deserves its bounded wait.
    if (!SleepUntil(std::min(deadline, now + kLockRetry))) std::this_thread::sleep_for(kLockRetry);
    if (stillWanted && !stillWanted()) return LockTaken::Abandoned;
    error = TryLock(descriptor);
    if (error == 0) return LockTaken::Held;
    if (error != EWOULDBLOCK) return LockTaken::Without;
  }
  if (known) {
    const std::lock_guard<std::mutex> held(stuckGuard);
    stuckLocks.insert(file);
  }
  SayOnce(QStringLiteral("\"%1\" stayed locked by another program for %2 s; it is written "
                         "without the lock")
              .arg(path)
              .arg(std::chrono::duration<double>(kLockWait).count()));
  return LockTaken::Without;
}

FileUpdateLock::FileUpdateLock(const QString& path) {
  if (path.isEmpty() || path.contains(QChar(0))) {
    code_ = FailureCode::BadFileNameOrNumber;
    return;
  }
  // Bounded only against a name that keeps being replaced faster than this
  // loop turns; each turn waits for whoever holds the lock now.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const QByteArray target = NativeTarget(path);
    const int file = ::open(target.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (file < 0) {
      code_ = FailureCodeForErrno(errno, path);
      return;
    }
    if (LockWithinBound(file, QFileInfo(QFile::decodeName(target)).absoluteFilePath()) !=
        LockTaken::Held) {
      // No lock to be had: the update goes on without it rather than not at all.
      descriptor_ = file;
      code_ = FailureCode::None;
      return;
    }
    // The holder before us may have renamed a new file over the name: then
    // this lock guards a file nobody reads any more.
    struct stat held {};
    struct stat named {};
    if (::fstat(file, &held) == 0 && ::stat(target.constData(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      descriptor_ = file;
      code_ = FailureCode::None;
      held_ = true;
      return;
    }
    ::close(file);
  }
  code_ = FailureCode::PathFileAccessError;
}

FileUpdateLock::~FileUpdateLock() {
  if (descriptor_ >= 0) ::close(descriptor_);  // closing the last descriptor releases the lock
}

ReadResult ReadLines(const QString& path, qsizetype maxLines) {
  ReadResult result;
  if (path.isEmpty()) {
    result.code = FailureCode::BadFileNameOrNumber;
    return result;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    result.code = FileTimeLookup(path);
    if (result.code == FailureCode::None) result.code = FailureCode::PermissionDenied;
    return result;
  }
  QByteArray line;
  bool pending = false;
  char c = 0;
  bool lastWasCr = false;
  while (result.lines.size() < maxLines && file.getChar(&c)) {
    if (c == '\n' && lastWasCr) {
      lastWasCr = false;
      continue;
    }
    lastWasCr = c == '\r';
    if (c == '\r' || c == '\n') {
      result.lines.append(line);
      line.clear();
      pending = false;
      continue;
    }
    line.append(c);
    pending = true;
  }
  if (pending && result.lines.size() < maxLines) result.lines.append(line);
  return result;
}

}  // namespace halvex
