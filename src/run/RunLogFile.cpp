#include "run/RunLogFile.h"

#include <cstdio>

#include "log/RescueFile.h"
#include "platform/Clock.h"

namespace halvex {

RunLogFile::RunLogFile(const Regional& regional, Destination destination, HeldChanged heldChanged)
    : regional_(regional),
      destination_(std::move(destination)),
      heldChanged_(std::move(heldChanged)) {
  // A log that is writable again gets its held records within a second, not
  // only when the next record comes, also idle after Stop Ping; with nothing
  // held the timer does not run at all.
  retryTimer_.setInterval(1000);
  QObject::connect(&retryTimer_, &QTimer::timeout, [this] {
    writer_.Retry();
    WatchHeld();
  });
}

void RunLogFile::RunStarted(const RunStart& start) {
  // The settings as the window's boxes show them once normalised.
  parameters_ = {start.hostText, start.address, QString::number(start.payloadBytes),
                 QString::number(start.timeoutMs), QString::number(start.intervalMs / 10)};
  if (const auto path = destination_())
    Append(*path, RunHeader(start.started, regional_, parameters_));
}

void RunLogFile::OutageStarted(const OutageStart& outage) {
  if (const auto path = destination_())
    Append(*path, ErrorStartRecord(outage.statusText, outage.started, regional_));
}

void RunLogFile::OutageEnded(const OutageEnd& end) {
  // A sleep has its own record, and a stop the footer.
  if (end.kind != OutageEndKind::Recovered) return;
  if (const auto path = destination_())
    Append(*path, RecoveryRecord(end.ended, regional_, end.failedEchoes));
}

void RunLogFile::WatchGapFound(const WatchGapSeen& gap) {
  const auto path = destination_();
  if (!path) return;
  if (gap.kind == WatchGapKind::Sleep) {
    Append(*path, SleepRecord(gap.began, gap.ended, regional_));
    return;
  }
  const QByteArray record = ClockSetRecord(gap.began, gap.ended, regional_);
  // Never inside an error-start record's open line.
  if (openLine_.IsOpen(*path))
    openLine_.Hold(record);
  else
    Append(*path, record);
}

void RunLogFile::RunStopped(const RunStop& stop) {
  if (const auto path = destination_())
    Append(*path, RunFooter(stop.stopped, regional_, parameters_, stop.total, stop.answered,
                            QString::number(stop.failed), stop.failureRate, stop.tooManyErrors));
}

void RunLogFile::Append(const QString& path, const QByteArray& record) {
  // A record that cannot be written now waits and goes first next time.
  writer_.Append(path, record);
  for (const QByteArray& held : openLine_.Written(path, record)) writer_.Append(path, held);
  WatchHeld();
}

void RunLogFile::WatchHeld() {
  const bool holding = writer_.Holding();
  if (!holding)
    retryTimer_.stop();
  else if (!retryTimer_.isActive() && !stopped_)
    retryTimer_.start();
  if (heldChanged_) heldChanged_(holding, writer_.Waiting(), writer_.LastError());
}

void RunLogFile::StopRetrying() {
  stopped_ = true;
  retryTimer_.stop();
}

QStringList RunLogFile::SaveWaiting() {
  const bool written = writer_.Retry();
  WatchHeld();
  if (written) return {};
  const QDateTime now = Now();
  const QString folder = RescueFolder();
  QStringList lost;
  for (const LogWriter::WaitingFile& file : writer_.TakeWaiting()) {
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
  WatchHeld();
  return lost;
}

}  // namespace halvex
