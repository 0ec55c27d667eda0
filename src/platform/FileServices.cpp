#include "platform/FileServices.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <limits.h>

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

QByteArray To8Bit(const QString& text) {
  QByteArray out;
  out.reserve(text.size());
  for (QChar c : text) out.append(c.unicode() < 256 ? static_cast<char>(c.unicode()) : '?');
  return out;
}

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
