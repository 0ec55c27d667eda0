#include "hosts/HostList.h"

#include <QList>

#include "hosts/HostText.h"
#include "platform/FileServices.h"
#include "platform/TextEncoding.h"

namespace halvex {

void ReadHostList(QStringList& entries) {
  if (entries.isEmpty())
    entries.append(QString());
  else
    entries[0] = QString();

  // A file that cannot be opened reads as no lines at all: every failing
  // step is skipped and the list keeps what it had.
  const ReadResult file = ReadLines(QString::fromLatin1(kHostListFileName), kHostListBufferLines);

  // Line 1 (buffer[0]) stands for the blank entry and is never shown.
  for (qsizetype k = 1; k < kHostListBufferLines; ++k) {
    const QString line = k < file.lines.size() ? FromFileText(file.lines[k]) : QString();
    if (line.isEmpty()) break;
    // A control character in a hand-edited file never reaches the host box
    // nor goes back into the file.
    const QString host = WithoutControls(line);
    if (k < entries.size())
      entries[k] = host;
    else
      entries.append(host);  // entries.size() == k: the loop fills in order
  }
}

namespace {

// The exact comparison (case and blanks count) of the text as the file holds
// it: under Latin-1 a character outside it comes back from the file as '?',
// and the host read back must still be this host, not a new one at every
// run. In UTF-8 this is the plain exact comparison.
qsizetype LastMatch(const QStringList& entries, const QString& host) {
  const QByteArray stored = ToFileText(host);
  qsizetype found = -1;
  for (qsizetype k = 0; k < entries.size(); ++k) {
    if (entries[k] == host || ToFileText(entries[k]) == stored) found = k;  // the last match wins
  }
  return found;
}

void InsertNewest(QStringList& entries, const QString& host) {
  entries.insert(1, host);
  if (entries.size() > kHostListMaxEntries) entries.removeAt(kHostListMaxEntries);
}

// The window shows nothing of the host list's file; standard error at least
// says that the list will not be there next time.
void SayNotWritten(const QString& fileName, int code) {
  SayOnce(QStringLiteral("the host list \"%1/%2\" could not be written: %3")
              .arg(CurrentDirectory(), fileName, FailureDescription(code)));
}

}  // namespace

int RememberHost(QStringList& entries, const QString& host) {
  ReadHostList(entries);
  qsizetype found = LastMatch(entries, host);
  if (found >= 0) return static_cast<int>(found);

  // Another copy of the program may add a host at the same moment: the
  // read, the addition and the write happen under the file's lock, so
  // neither addition is lost. A file that cannot be opened for writing is
  // left as it was; the list is updated all the same.
  const QString fileName = QString::fromLatin1(kHostListFileName);
  const FileUpdateLock lock(fileName);
  if (lock.Code() != FailureCode::None) {
    SayNotWritten(fileName, lock.Code());
    InsertNewest(entries, host);
    return 1;
  }
  ReadHostList(entries);
  found = LastMatch(entries, host);
  if (found >= 0) return static_cast<int>(found);  // the other copy added it just now

  InsertNewest(entries, host);
  QList<QByteArray> lines;
  for (qsizetype k = 0; k < entries.size() && k < kHostListBufferLines; ++k)
    lines.append(ToFileText(entries[k]));
  // A file that cannot be written stays as it was; the run goes on regardless.
  const int code = ReplaceWithLines(fileName, lines);
  if (code != FailureCode::None) SayNotWritten(fileName, code);
  return 1;
}

}  // namespace halvex
