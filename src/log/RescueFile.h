#pragma once
// Records that still cannot reach their log when the program ends are not
// dropped: they go, whole and in order, into a file of their own in the
// user's state folder, and the user is told where on standard error.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace halvex {

// $XDG_STATE_HOME/halvex, or ~/.local/state/halvex when XDG_STATE_HOME is
// unset, empty or not absolute (the base directory rule says to ignore it).
QString RescueFolder();

// True when `path` lies inside RescueFolder(): a folder of the program's own,
// where every file it creates is the user's alone (0600), whatever the umask.
bool InStateFolder(const QString& path);

// "<log name>-<yyyyMMdd-HHmmss><.suffix>": HalvexLog.txt at 18:05:03 gives
// HalvexLog-20261216-180503.txt, so the file says which log it belongs to
// and when it was saved.
QString RescueFileName(const QString& logPath, const QDateTime& when);

struct RescueResult {
  QString path;   // the file written; empty when nothing could be saved
  QString error;  // why not, when path is empty
};

// Creates the folder (0700) when needed and writes the records, in order, to
// a new file (0600) named by RescueFileName, or with "-2", "-3" ... when that
// name is taken, also by another process saving at the same moment. An
// existing file or link is never written through or replaced; a file that
// cannot be written whole is removed again.
RescueResult SaveRescueFile(const QString& folder, const QString& logPath, const QDateTime& when,
                            const QList<QByteArray>& records);

// The line for standard error: where the records went, or that they are lost;
// and how many records of that log were given up before, when any were.
QString RescueNotice(const QString& logPath, qsizetype recordCount, const RescueResult& result,
                     qint64 lostInMemory = 0);

}  // namespace halvex
