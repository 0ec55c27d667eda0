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

namespace {

QString Milliseconds(std::int64_t us, const Regional& regional) {
  return FormatFixed(double(us) / 1000.0, 1, regional) + QStringLiteral(" ms");
}

QString Percent(double pct, const Regional& regional) {
  return FormatFixed(pct, 1, regional) + u'%';
}

}  // namespace

void StderrReporter::DegradedBegan(const DegradedStart& start) {
  const bool loss = start.kind != DegradedKind::Latency;
  const bool latency = start.kind != DegradedKind::Loss;
  QString what;
  if (loss) what = Percent(start.windowLossPct, regional_) + " of echoes lost";
  if (latency && start.windowMedianUs) {
    if (loss) what += " and ";
    what += "median round trip " + Milliseconds(*start.windowMedianUs, regional_);
  }
  what += " in the last " + QString::number(degraded_.windowS) + " s";
  if (latency) {
    if (degraded_.fixedRttMs)
      what += " (limit " + QString::number(*degraded_.fixedRttMs) + " ms)";
    else if (start.usualMedianUs)
      what += " (usual " + Milliseconds(*start.usualMedianUs, regional_) + ")";
  }
  Tell(JournalPriority::Warning,
       "Degraded from: " + FormatLogStamp(start.began, regional_) + "  " + what);
}

void StderrReporter::DegradedEnded(const DegradedSpell& spell) {
  const std::int64_t lastedS = spell.began.secsTo(spell.ended);
  const QString since = "since " + FormatLogStamp(spell.began, regional_) + " (" +
                        QString::number(lastedS) + " s";
  const QString ended = "Degraded until: " + FormatLogStamp(spell.ended, regional_) + "  ";
  if (!spell.kept) {
    Tell(JournalPriority::Notice, ended + since + "), shorter than the window of " +
                                      QString::number(degraded_.windowS) + " s: not kept");
    return;
  }
  QString text = ended + since + ", " + DegradedKindToken(spell.kind) + "): " +
                 QString::number(spell.sent) + " sent, " + QString::number(spell.failed) +
                 " failed (" + Percent(spell.lossPct, regional_) + ")";
  if (spell.rttMedianUs)
    text += ", round trip median " + Milliseconds(*spell.rttMedianUs, regional_);
  if (spell.rttP95Us) text += ", p95 " + Milliseconds(*spell.rttP95Us, regional_);
  text += "; worst window " + Percent(spell.worstLossPct, regional_) + " lost";
  if (spell.worstMedianUs) text += ", median " + Milliseconds(*spell.worstMedianUs, regional_);
  Tell(JournalPriority::Notice, text);
}

}  // namespace halvex
