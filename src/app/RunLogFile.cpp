// The run's log: the appending of every record, the run footer, and the
// records held while the log cannot be written.
#include <cstdio>

#include "app/PingRun.h"
#include "log/RescueFile.h"
#include "platform/Clock.h"
#include "platform/NumberReading.h"

namespace halvex {

RunParameters PingRun::CurrentRunParameters() const {
  return {view_.HostText(), targetAddress_, view_.SizeText(), view_.TimeoutText(),
          view_.DelayText()};
}

void PingRun::AppendLogRecord(const QByteArray& record) {
  // A record that cannot be written now waits and goes first next time.
  logWriter_.Append(state_.LogFilePath, record);
  for (const QByteArray& held : openLine_.Written(state_.LogFilePath, record))
    logWriter_.Append(state_.LogFilePath, held);
  WatchHeldLogRecords();
}

void PingRun::WatchHeldLogRecords() {
  const bool holding = logWriter_.Holding();
  if (!holding)
    logRetryTimer_.stop();
  else if (!logRetryTimer_.isActive() && !ending_)
    logRetryTimer_.start();
  view_.ShowLogWriteFailure(holding, logWriter_.Waiting(), logWriter_.LastError());
}

void PingRun::PrintIt() {
  const double failures = ReadNumber(failuresText_);
  const std::int32_t total = RoundToInt32(state_.GoodCount + failures).value_or(0);
  if (total != 0) {
    failureRateText_ = FormatFixed(failures / total * 100.0, 4, regional_) + u'%';
    view_.ShowFailureRate(failureRateText_);
  }
  if (!state_.LogEnabled) return;
  AppendLogRecord(RunFooter(Now(), regional_, CurrentRunParameters(), total, state_.GoodCount,
                            failuresText_, failureRateText_, state_.TooManyErrors));
}

QStringList PingRun::SaveWaitingLogRecords() {
  const bool written = logWriter_.Retry();
  WatchHeldLogRecords();
  if (written) return {};
  const QDateTime now = Now();
  const QString folder = RescueFolder();
  QStringList lost;
  for (const LogWriter::WaitingFile& file : logWriter_.TakeWaiting()) {
    // The word of a loss goes first, as it would have in the log.
    QList<QByteArray> records = file.records;
    if (file.lost > 0) records.prepend(LogWriter::LossRecord(file.lost));
    const RescueResult saved = SaveRescueFile(folder, file.path, now, records);
    const QString notice = RescueNotice(file.path, file.records.size(), saved, file.lost);
    const QByteArray line = notice.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    if (saved.path.isEmpty()) lost.append(notice.mid(notice.indexOf(u' ') + 1));
  }
  std::fflush(stderr);
  WatchHeldLogRecords();
  return lost;
}

}  // namespace halvex
