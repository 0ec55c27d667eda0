#include "history/HostHistory.h"

#include <QList>

#include "history/HostText.h"
#include "platform/FileServices.h"

namespace halvex {

void ReadHistory(QStringList& entries) {
  if (entries.isEmpty())
    entries.append(QString());
  else
    entries[0] = QString();

  // A file that cannot be opened reads as no lines at all: every failing
  // step is skipped and the list keeps what it had.
  const ReadResult file = ReadLines(QString::fromLatin1(kHistoryFileName), kHistoryBufferLines);

  // Line 1 (buffer[0]) stands for the blank entry and is never shown.
  for (qsizetype k = 1; k < kHistoryBufferLines; ++k) {
    const QString line = k < file.lines.size() ? From8Bit(file.lines[k]) : QString();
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

int RememberHost(QStringList& entries, const QString& host) {
  ReadHistory(entries);

  // Compared as the file holds them: a character outside the 8-bit code
  // page comes back from the file as '?', and the host read back must still
  // be this host, not a new one at every run. Within the code page this is
  // the exact comparison (case and blanks count).
  const QByteArray stored = To8Bit(host);
  qsizetype found = -1;
  for (qsizetype k = 0; k < entries.size(); ++k) {
    if (entries[k] == host || To8Bit(entries[k]) == stored) found = k;  // the last match wins
  }
  if (found >= 0) return static_cast<int>(found);

  entries.insert(1, host);
  if (entries.size() > kHistoryMaxEntries) entries.removeAt(kHistoryMaxEntries);

  QList<QByteArray> lines;
  for (qsizetype k = 0; k < entries.size() && k < kHistoryBufferLines; ++k)
    lines.append(To8Bit(entries[k]));
  // A file that cannot be written stays as it was; the run goes on regardless.
  WriteLines(QString::fromLatin1(kHistoryFileName), lines);
  return 1;
}

}  // namespace halvex
