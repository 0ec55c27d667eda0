#include "headless/StderrReporter.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "log/LogRecords.h"
#include "run/OutageWhereText.h"

namespace halvex {

QByteArray ReportLine(int priority, const QString& text, bool journal) {
  QByteArray line;
  if (journal) line += '<' + QByteArray::number(priority) + '>';
  line += "halvex: " + text.toLocal8Bit() + '\n';
  return line;
}

bool StandardErrorIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (!stream) return false;
  const char* colon = std::strchr(stream, ':');
  if (!colon) return false;
  unsigned long long device = 0, inode = 0;
  const char* end = stream + std::strlen(stream);
  if (std::from_chars(stream, colon, device).ptr != colon) return false;
  if (std::from_chars(colon + 1, end, inode).ptr != end) return false;
  struct stat info {};
  if (::fstat(2, &info) != 0) return false;
  return info.st_dev == device && info.st_ino == inode;
}

void StderrReporter::RunStarted(const RunStart& start) {
  started_ = true;
  stopped_ = false;
  parameters_ =
      ParameterLine({start.hostText, start.address, QString::number(start.payloadBytes),
                     QString::number(start.timeoutMs), QString::number(start.intervalMs / 10)});
  const QString data =
      start.payloadKind == PayloadKind::Sequence
          ? QStringLiteral("Sequence")
          : QStringLiteral("Constant ") +
                QStringLiteral("%1").arg(start.payloadByte, 2, 16, QChar(u'0')).toUpper();
  const QString log = start.logPath.isEmpty() ? QStringLiteral("off") : start.logPath;
  Tell(JournalPriority::Info, "Last Halvex was Started at " + RunTime(start.started, regional_) +
                                  "  " + parameters_ + "  Data = " + data + "  Log = " + log);
}

void StderrReporter::OutageStarted(const OutageStart& outage) {
  Tell(JournalPriority::Warning, "Error # " + outage.statusText + "  Error was started at: " +
                                     FormatLogStamp(outage.started, regional_));
}

void StderrReporter::OutageEnded(const OutageEnd& end) {
  // A sleep is told by its gap; a stop by the stop line.
  if (end.kind != OutageEndKind::Recovered) return;
  QString line = "Ping was OK at: " + FormatLogStamp(end.ended, regional_) + "  after" +
                 LogNumber(end.failedEchoes) + "failed pings";
  // Where the path broke, when it was probed: the token, then the words.
  if (end.where.probed)
    line += "  where: " + PathVerdictToken(end.where.verdict) + " (" +
            PathVerdictSentence(end.where) + ")";
  Tell(JournalPriority::Notice, line);
}

void StderrReporter::WatchGapFound(const WatchGapSeen& gap) {
  const QString began = FormatLogStamp(gap.began, regional_);
  const QString ended = FormatLogStamp(gap.ended, regional_);
  Tell(JournalPriority::Notice,
       gap.kind == WatchGapKind::Sleep
           ? "No pings from " + began + " to " + ended + ": the computer was asleep"
           : "The clock was set from " + began + " to " + ended);
}

void StderrReporter::RunStopped(const RunStop& stop) {
  stopped_ = true;
  const QString percentage =
      stop.total == 0 ? QString()
                      : FormatFixed(100.0 * stop.failed / stop.total, 4, regional_) + u'%';
  Tell(JournalPriority::Info, "Last Halvex was Stopped at " + RunTime(stop.stopped, regional_) +
                                  "  Statistics:     Total: " + LogNumber(stop.total) +
                                  "     Pass: " + LogNumber(stop.answered) + "     Fail: " +
                                  QString::number(stop.failed) + "     %Fail: " + percentage);
}

}  // namespace halvex
