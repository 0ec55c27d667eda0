#include "log/RescueFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "platform/FileServices.h"

namespace halvex {

QString RescueFolder() {
  const QString state = qEnvironmentVariable("XDG_STATE_HOME");
  const QString base = !state.isEmpty() && QDir::isAbsolutePath(state)
                           ? state
                           : QDir::homePath() + QStringLiteral("/.local/state");
  return QDir::cleanPath(base + QStringLiteral("/halvex"));
}

bool InStateFolder(const QString& path) {
  const QString folder = RescueFolder() + u'/';
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath()).startsWith(folder);
}

namespace {

// The log's file name split at its last dot; a leading dot is part of the name.
void SplitName(const QString& logPath, QString& stem, QString& suffix) {
  QString name = QFileInfo(logPath).fileName();
  if (name.isEmpty()) name = QStringLiteral("HalvexLog");
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot > 0) {
    stem = name.left(dot);
    suffix = name.mid(dot);
  } else {
    stem = name;
    suffix.clear();
  }
}

// "<stem>-<yyyyMMdd-HHmmss>[-<n>]<suffix>"; the number only from 2 on.
QString NumberedName(const QString& logPath, const QDateTime& when, int number) {
  QString stem, suffix;
  SplitName(logPath, stem, suffix);
  QString name = stem + u'-' + when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
  if (number >= 2) name += u'-' + QString::number(number);
  return name + suffix;
}

}  // namespace

QString RescueFileName(const QString& logPath, const QDateTime& when) {
  return NumberedName(logPath, when, 1);
}

RescueResult SaveRescueFile(const QString& folder, const QString& logPath, const QDateTime& when,
                            const QList<QByteArray>& records) {
  RescueResult result;
  // Missing folders only for this user (0700), as the base directory rules
  // ask; existing ones keep their mode.
  const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  if (MakeFoldersForUser(absolute) != FailureCode::None) {
    result.error = QStringLiteral("cannot create the folder ") + folder;
    return result;
  }

  // The name is taken by the create itself: another process saving the same
  // name at the same moment gets EEXIST and the next number, so both keep
  // their files. Nothing is renamed over anything, and a link under the
  // name is never followed.
  int descriptor = -1;
  QString path;
  for (int n = 1; descriptor < 0; ++n) {
    path = QDir(folder).filePath(NumberedName(logPath, when, n));
    descriptor = open(QFile::encodeName(path).constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0 && errno != EEXIST) {
      result.error = path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
      return result;
    }
  }

  QByteArray bytes;
  for (const QByteArray& record : records) bytes += record;
  qsizetype written = 0;
  while (written < bytes.size()) {
    const ssize_t count = write(descriptor, bytes.constData() + written,
                                static_cast<std::size_t>(bytes.size() - written));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      // A full disk: no half file stays behind under a name that says "saved".
      result.error = path + QStringLiteral(": ") +
                     QString::fromLocal8Bit(std::strerror(count < 0 ? errno : ENOSPC));
      close(descriptor);
      unlink(QFile::encodeName(path).constData());
      return result;
    }
    written += count;
  }
  if (close(descriptor) != 0) {
    result.error = path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    unlink(QFile::encodeName(path).constData());
    return result;
  }
  result.path = path;
  return result;
}

QString RescueNotice(const QString& logPath, qsizetype recordCount, const RescueResult& result,
                     qint64 lostInMemory) {
  const QString what =
      QString::number(recordCount) +
      (recordCount == 1 ? QStringLiteral(" log record") : QStringLiteral(" log records"));
  QString notice =
      QStringLiteral("halvex: ") + what + QStringLiteral(" could not be written to ") + logPath;
  if (!result.path.isEmpty())
    notice += QStringLiteral("; saved in ") + result.path;
  else
    notice +=
        (recordCount == 1 ? QStringLiteral(" and is lost: ") : QStringLiteral(" and are lost: ")) +
        result.error;
  if (lostInMemory > 0)
    notice += QStringLiteral("; ") + QString::number(lostInMemory) +
              QStringLiteral(" records could not be kept in memory and are lost");
  return notice;
}

}  // namespace halvex
