#include "log/LogFileCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace halvex {
namespace {

QString Reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

QString LogFileProblem(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  const int existing = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY);
  if (existing >= 0) {
    struct stat info {};
    const bool regular = ::fstat(existing, &info) == 0 && S_ISREG(info.st_mode);
    ::close(existing);
    // A device or a pipe would take the records and keep nothing.
    return regular ? QString() : QStringLiteral("not a regular file");
  }
  if (errno != ENOENT) return Reason(errno);
  // Not there yet: a file made in its folder must be possible.
  const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
  const int trial = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (trial >= 0) {
    ::close(trial);
    return QString();
  }
  const int error = errno;
  // A file system without nameless files: the folder's permission has to do.
  if (error == EOPNOTSUPP || error == EISDIR) {
    struct stat info {};
    if (::stat(folder.constData(), &info) != 0) return Reason(errno);
    if (!S_ISDIR(info.st_mode)) return Reason(ENOTDIR);
    if (::access(folder.constData(), W_OK | X_OK) != 0) return Reason(errno);
    return QString();
  }
  return Reason(error);
}

}  // namespace halvex
