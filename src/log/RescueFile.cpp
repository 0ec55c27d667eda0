#include "log/RescueFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace halvex {

QString RescueFolder() {
  const QString state = qEnvironmentVariable("XDG_STATE_HOME");
  const QString base = !state.isEmpty() && QDir::isAbsolutePath(state)
                           ? state
                           : QDir::homePath() + QStringLiteral("/.local/state");
  return QDir::cleanPath(base + QStringLiteral("/halvex"));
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
  if (!QDir().mkpath(folder)) {
    result.error = QStringLiteral("cannot create the folder ") + folder;
    return result;
  }
  QString path = QDir(folder).filePath(RescueFileName(logPath, when));
  for (int n = 2; QFileInfo::exists(path); ++n)
    path = QDir(folder).filePath(NumberedName(logPath, when, n));

  // Written aside and renamed into place on commit, so a full disk or a
  // kill leaves no half file under this name.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    result.error = file.errorString();
    return result;
  }
  for (const QByteArray& record : records) {
    if (file.write(record) != record.size()) {
      result.error = file.errorString();
      file.cancelWriting();
      file.commit();
      return result;
    }
  }
  if (!file.commit()) {
    result.error = file.errorString();
    return result;
  }
  result.path = path;
  return result;
}

QString RescueNotice(const QString& logPath, qsizetype recordCount, const RescueResult& result) {
  const QString what =
      QString::number(recordCount) +
      (recordCount == 1 ? QStringLiteral(" log record") : QStringLiteral(" log records"));
  if (!result.path.isEmpty())
    return QStringLiteral("halvex: ") + what + QStringLiteral(" could not be written to ") +
           logPath + QStringLiteral("; saved in ") + result.path;
  return QStringLiteral("halvex: ") + what + QStringLiteral(" could not be written to ") + logPath +
         (recordCount == 1 ? QStringLiteral(" and is lost: ") : QStringLiteral(" and are lost: ")) +
         result.error;
}

}  // namespace halvex
