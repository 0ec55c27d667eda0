#include "store/HistoryRecorder.h"
#include "store/HistoryNames.h"

#include <sys/stat.h>

#include <QFile>
#include <chrono>
#include <algorithm>
#include <cstdio>

#include "platform/Clock.h"
#include "store/HistoryDatabase.h"
#include "store/HistoryFile.h"
#include "store/SampleFolding.h"
#include "store/SqliteStatement.h"

namespace halvex {

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr auto kBatchPause = std::chrono::seconds(1);
// Folding again during a long run: after a day on the steady clock (the one
// that runs on through a sleep), so that the wall clock set ahead mid-run
// does not fold at once by a time that may be put right before the next.
constexpr std::int64_t kFoldEveryMs = 86'400'000;
// A batch that keeps failing for a day of seconds is given up for this run.
constexpr std::size_t kRetryLimit = 86'400;

std::int64_t FloorSeconds(std::int64_t ms) { return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000); }

QString WallText(std::int64_t ms) {
  return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Worth trying the same batch again a second later: another program holds
// the file, or the disk is full or failing for now.
bool Passing(int code) {
  switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_FULL:
    case SQLITE_IOERR:
      return true;
    default:
      return false;
  }
}

void SayOnStandardError(const QString& text) {
  const QByteArray line = text.toLocal8Bit() + '\n';
  std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
  std::fflush(stderr);
}

}  // namespace

HistoryRecorder::HistoryRecorder(QString databasePath, QObject* parent)
    : QObject(parent), path_(std::move(databasePath)) {}

HistoryRecorder::~HistoryRecorder() {
  if (running_) {
    FinishSecond();
    running_ = false;
  }
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

QString HistoryRecorder::Problem() const {
  std::lock_guard lock(mutex_);
  return failure_.isEmpty() ? notice_ : failure_;
}

bool HistoryRecorder::WaitUntilWritten(int timeoutMs) {
  std::unique_lock lock(mutex_);
  if (!thread_.joinable()) return queue_.empty();
  const std::uint64_t target = pushed_;
  urgent_ = true;
  wake_.notify_all();
  const bool settled = settled_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    return handled_ >= target && !folding_ && !urgent_;
  });
  return settled && lastBatchOk_;
}

// ---- The run's side: cheap sums, a lock once a second.

void HistoryRecorder::Push(HistoryOp op, bool urgent) {
  const ClockReading now = ReadClocks();
  {
    std::lock_guard lock(mutex_);
    clock_ = now;
    if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
    queue_.push_back(std::move(op));
    ++pushed_;
    urgent_ = urgent_ || urgent;
  }
  wake_.notify_one();
}

RunFigures HistoryRecorder::Figures(std::int64_t lastSeenMs) const {
  RunFigures f;
  f.lastSeenMs = lastSeenMs;
  f.total = total_;
  f.answered = answered_;
  f.failed = failed_;
  if (outageOpen_) f.openOutageFailed = outageFailed_;
  return f;
}

void HistoryRecorder::FinishSecond() {
  if (secondSent_ == 0) return;
  SampleRow row;
  row.startS = second_;
  row.sent = secondSent_;
  row.failed = secondFailed_;
  row.minUs = roundTrips_.Min();
  row.medianUs = roundTrips_.Median();
  row.maxUs = roundTrips_.Max();
  total_ += secondSent_;
  failed_ += secondFailed_;
  answered_ += secondSent_ - secondFailed_;
  secondSent_ = secondFailed_ = 0;
  roundTrips_.Clear();
  const ClockReading now = ReadClocks();
  {
    std::lock_guard lock(mutex_);
    clock_ = now;
    const bool wasIdle = queue_.empty();
    queue_.push_back(std::move(row));
    figures_ = std::make_unique<RunFigures>(Figures(lastSeenMs_));
    pushed_ += 2;
    if (!wasIdle) return;
  }
  wake_.notify_one();
}

void HistoryRecorder::RunStarted(const RunStart& e) {
  if (running_) {  // the last run never said it stopped: keep what it had
    FinishSecond();
  }
  running_ = true;
  second_ = 0;
  secondSent_ = secondFailed_ = 0;
  roundTrips_.Clear();
  total_ = answered_ = failed_ = 0;
  outageOpen_ = false;
  outageFailed_ = failStreak_ = streakSentMs_ = 0;
  timeoutMs_ = e.timeoutMs;
  RunRow run;
  run.host = e.hostText;
  run.address = e.address;
  run.namesResolved = e.namesResolved;
  run.timeoutMs = e.timeoutMs;
  run.intervalMs = e.intervalMs;
  run.payloadBytes = e.payloadBytes;
  run.payloadKind = PayloadKindName(e.payloadKind);
  run.payloadByte = e.payloadByte;
  run.logPath = e.logPath;
  run.startedMs = e.started.toMSecsSinceEpoch();
  lastSeenMs_ = run.startedMs;
  {
    std::lock_guard lock(mutex_);
    // The previous run's figures go before the new run's row.
    if (figures_) queue_.push_back(*figures_);
    figures_.reset();
  }
  Push(std::move(run), true);  // opens the file now, so trouble is told at once
}

void HistoryRecorder::EchoCounted(const EchoOutcome& e) {
  if (!running_) return;
  const std::int64_t ms = e.judged.toMSecsSinceEpoch();
  const std::int64_t second = FloorSeconds(ms);
  if (secondSent_ > 0 && second != second_) FinishSecond();
  second_ = second;
  ++secondSent_;
  // Where the echo's wait began; a run that does not say is taken to have
  // judged it at once.
  const std::int64_t sentMs =
      e.sent.isValid() ? std::min<std::int64_t>(e.sent.toMSecsSinceEpoch(), ms) : ms;
  if (e.status == 0) {
    roundTrips_.Add(e.roundTripUs);
    failStreak_ = 0;
  } else {
    if (failStreak_ == 0) streakSentMs_ = sentMs;
    ++failStreak_;
    ++secondFailed_;
    if (outageOpen_) ++outageFailed_;
    // A run that ends without a stop was still watching, waiting for this
    // echo, until its deadline: an open outage lasts at least that long.
    if (e.sent.isValid()) lastSeenMs_ = std::max<std::int64_t>(lastSeenMs_, sentMs + timeoutMs_);
  }
  if (ms > lastSeenMs_) lastSeenMs_ = ms;
}

void HistoryRecorder::OutageStarted(const OutageStart& e) {
  if (!running_) return;
  outageOpen_ = true;
  // The failures already counted in a row belong to it, whether the run
  // tells the outage before or after its first failed echo.
  outageFailed_ = failStreak_;
  // The outage began when the first of them was sent, not when it was
  // judged failed (a timeout later): the time waited for it is down time.
  std::int64_t startedMs = e.started.toMSecsSinceEpoch();
  if (failStreak_ > 0) startedMs = std::min<std::int64_t>(startedMs, streakSentMs_);
  Push(OutageOpenRow{startedMs, e.status, e.statusText});
}

void HistoryRecorder::OutageEnded(const OutageEnd& e) {
  if (!running_) return;
  outageOpen_ = false;
  Push(OutageCloseRow{e.ended.toMSecsSinceEpoch(), OutageEndName(e.kind), e.failedEchoes,
                      e.where});
}

void HistoryRecorder::DegradedEnded(const DegradedSpell& e) {
  if (!running_ || !e.kept) return;
  DegradedRow row;
  row.beganMs = e.began.toMSecsSinceEpoch();
  row.endedMs = e.ended.toMSecsSinceEpoch();
  row.kind = DegradedKindToken(e.kind);
  row.sent = e.sent;
  row.failed = e.failed;
  row.lossPct = e.lossPct;
  row.rttMedianUs = e.rttMedianUs;
  row.rttP95Us = e.rttP95Us;
  row.worstLossPct = e.worstLossPct;
  row.worstMedianUs = e.worstMedianUs;
  row.where = e.where;
  Push(std::move(row));
}

void HistoryRecorder::WatchGapFound(const WatchGapSeen& e) {
  if (!running_) return;
  const QString kind = WatchGapName(e.kind);
  Push(GapRow{kind, e.began.toMSecsSinceEpoch(), e.ended.toMSecsSinceEpoch()});
}

void HistoryRecorder::RunStopped(const RunStop& e) {
  if (!running_) return;
  FinishSecond();
  running_ = false;
  RunFigures last;
  last.stoppedMs = e.stopped.toMSecsSinceEpoch();
  last.lastSeenMs = *last.stoppedMs;
  last.total = e.total;
  last.answered = e.answered;
  last.failed = e.failed;
  {
    std::lock_guard lock(mutex_);
    figures_.reset();  // the footer's figures replace the running ones
  }
  Push(last, true);
}

// ---- The writing thread.

void HistoryRecorder::Loop() {
  SteadyClock::time_point lastWrite = SteadyClock::now() - kBatchPause;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] {
      return quit_ || urgent_ || !queue_.empty() || figures_ || !retry_.empty() || folding_;
    });
    if (!quit_ && !urgent_)
      wake_.wait_until(lock, lastWrite + kBatchPause, [&] { return quit_ || urgent_; });

    std::vector<HistoryOp> batch = std::move(retry_);
    retry_.clear();
    for (HistoryOp& op : queue_) batch.push_back(std::move(op));
    queue_.clear();
    if (figures_) batch.push_back(*figures_);
    figures_.reset();
    urgent_ = false;
    const std::uint64_t target = pushed_;
    const bool quitting = quit_;
    lock.unlock();

    bool written = true;
    if (!batch.empty()) {
      WriteBatch(batch);
      written = retry_.empty() && !down_;
      lastWrite = SteadyClock::now();
    }
    if (!quitting) FoldSome();

    lock.lock();
    handled_ = target;
    // A pass with nothing to write (a wake-up after the last batch was
    // taken) leaves standing what that batch did: a dropped batch is not
    // reported written.
    if (!batch.empty()) lastBatchOk_ = written;
    settled_.notify_all();
    if (quit_ && queue_.empty() && !figures_) break;
  }
  writer_.reset();
  database_.reset();
}

void HistoryRecorder::WriteBatch(std::vector<HistoryOp>& batch) {
  for (const HistoryOp& op : batch) latestMs_ = std::max(latestMs_, OpTimeMs(op));
  // Keeps `head` and the batch from `from` on to be tried again a second
  // later; false once that has gone on too long.
  const auto keep = [&](std::vector<HistoryOp> head, std::size_t from, bool opened) {
    if (head.size() + (batch.size() - from) >= kRetryLimit) return false;
    retry_ = std::move(head);
    retry_.insert(retry_.end(), std::make_move_iterator(batch.begin() + from),
                  std::make_move_iterator(batch.end()));
    retryOpened_ = opened;
    return true;
  };
  // Each run's part on its own: a new run (re)opens the file first.
  std::size_t begin = 0;
  while (begin < batch.size()) {
    std::size_t end = begin + 1;
    while (end < batch.size() && !std::holds_alternative<RunRow>(batch[end])) ++end;
    const auto* run = std::get_if<RunRow>(&batch[begin]);
    if (run && !(begin == 0 && retryOpened_ && writer_)) {
      left_.reset();  // a new run: nothing of the last to carry on
      // A damaged file that cannot be opened while another program holds
      // it: the rows wait, as for a file held busy.
      if (!OpenFile(run->startedMs) && waiting_ && keep({}, begin, false)) return;
      if (writer_) StartFolding();
    } else if (!run && !down_) {
      // The rows of a run under way go to the file at the history's name.
      if (writer_ && FileMoved(database_->Handle())) LeaveMovedFile();
      if (!writer_ && left_ && !OpenFile(latestMs_) && waiting_ && keep({}, begin, false)) return;
    }
    retryOpened_ = false;
    if (down_ || !writer_) {
      begin = end;
      continue;
    }
    std::vector<HistoryOp> part(std::make_move_iterator(batch.begin() + begin),
                                std::make_move_iterator(batch.begin() + end));
    int code = SQLITE_OK;
    QString error;
    if (writer_->Write(part, &code, &error)) {
      ClearFailure();
      begin = end;
      continue;
    }
    ReportFailure(error, OpTimeMs(part.front()));
    const bool startsRun = std::holds_alternative<RunRow>(part.front());
    if (IsDamageCode(code)) {
      // Found damaged under our hands: opened again a second later, it is
      // moved aside if no program has it open, and the run goes on in the
      // new file.
      LeaveFile();
      if (keep(std::move(part), end, false)) return;
    } else if (Passing(code) && keep(std::move(part), end, startsRun)) {
      return;
    }
    // Made read-only, or failing for too long: this run goes unrecorded;
    // the next run opens the file again.
    down_ = true;
    left_.reset();
    writer_.reset();
    database_->Close();
    begin = end;
  }
  if (!writer_) return;
  std::lock_guard lock(mutex_);
  if (!lastFoldBootMs_ || clock_.steady.bootMs - *lastFoldBootMs_ >= kFoldEveryMs) folding_ = true;
}

void HistoryRecorder::LeaveFile() {
  left_ = Left{writer_->Committed(), fileDevice_, fileInode_};
  writer_.reset();
  database_->Close();
}

void HistoryRecorder::LeaveMovedFile() {
  ReportNotice(QStringLiteral("Halvex found the echo history %1 moved or removed while it "
                              "recorded at %2: what was recorded until then stays in the file "
                              "moved, and the run goes on in a new file at %1")
                   .arg(path_, WallText(latestMs_)));
  // Whatever the WAL still holds goes into the moved file now: SQLite does
  // not do it on closing a file moved from its name, and the WAL left at
  // the name would be removed by the new file.
  ExecuteSql(database_->Handle(), "PRAGMA wal_checkpoint(PASSIVE)");
  sqlite3_db_config(database_->Handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  LeaveFile();
}

bool HistoryRecorder::OpenFile(std::int64_t whenMs) {
  writer_.reset();
  if (!database_) database_ = std::make_unique<HistoryDatabase>();
  const HistoryOpenResult opened =
      database_->Open(path_, busyTimeoutMs_, QDateTime::fromMSecsSinceEpoch(whenMs));
  waiting_ = opened.waiting;
  if (!opened.movedAsideTo.isEmpty())
    ReportNotice(QStringLiteral("Halvex found the echo history %1 damaged (%2) at %3: it was "
                                "moved aside to %4 and a new one was started")
                     .arg(path_, opened.damage, WallText(whenMs), opened.movedAsideTo));
  if (opened.damagedInUse)
    ReportNotice(QStringLiteral("Halvex found the echo history %1 damaged (%2) at %3; another "
                                "program still has it open, so this one records into it as "
                                "well, and it is moved aside once no program has it open")
                     .arg(path_, opened.damage, WallText(whenMs)));
  if (!opened.opened) {
    ReportFailure(opened.problem, whenMs);
    down_ = !waiting_;
    if (down_) left_.reset();
    return false;
  }
  down_ = false;
  writer_ = std::make_unique<HistoryWriter>(database_->Handle());
  // Which file this is (the open made sure it is the one at the name), to
  // know it again.
  struct stat status {};
  const bool known = ::stat(QFile::encodeName(path_).constData(), &status) == 0;
  fileDevice_ = known ? status.st_dev : 0;
  fileInode_ = known ? status.st_ino : 0;
  if (left_) {
    writer_->TakeOver(left_->state,
                      known && status.st_dev == left_->device && status.st_ino == left_->inode);
    left_.reset();
  }
  return true;
}

void HistoryRecorder::StartFolding() {
  std::lock_guard lock(mutex_);
  foldFromS_ = std::min(foldFromS_, FoldCutoff(clock_.wallMs / 1000));
  folding_ = true;  // each run starts by folding what grew old since the last
}

// Only by the clock, never by the newest time recorded: one run with the
// clock set ahead would otherwise fold every recent second of the file, and
// what folding takes away does not come back.
void HistoryRecorder::FoldSome() {
  {
    std::lock_guard lock(mutex_);
    if (!folding_) return;
    if (!writer_) {
      folding_ = false;
      return;
    }
    foldCutoffS_ = FoldCutoff(clock_.wallMs / 1000);
    lastFoldBootMs_ = clock_.steady.bootMs;
  }
  const SteadyClock::time_point started = SteadyClock::now();
  for (;;) {
    const FoldStep step = FoldOldestHour(database_->Handle(), foldCutoffS_, &foldFromS_);
    bool stop = !step.ok || step.finished;
    {
      std::lock_guard lock(mutex_);
      // New rows come first once their second is due.
      if (quit_ || urgent_ ||
          ((!queue_.empty() || figures_) && SteadyClock::now() - started >= kBatchPause))
        stop = true;
      if (!step.ok || step.finished) folding_ = false;
    }
    if (!step.ok) ReportFailure(step.error, latestMs_);
    if (stop) return;
  }
}

void HistoryRecorder::ReportFailure(const QString& reason, std::int64_t sinceMs) {
  if (reason == reportedReason_) return;  // still the same trouble: said once
  reportedReason_ = reason;
  const QString text = QStringLiteral("Halvex could not record the echo history in %1 since %2: %3")
                           .arg(path_, WallText(sinceMs), reason);
  SayOnStandardError(text);
  {
    std::lock_guard lock(mutex_);
    failure_ = text;
  }
  emit ProblemChanged(Problem());
}

void HistoryRecorder::ReportNotice(const QString& notice) {
  SayOnStandardError(notice);
  {
    std::lock_guard lock(mutex_);
    notice_ = notice;
  }
  emit ProblemChanged(Problem());
}

void HistoryRecorder::ClearFailure() {
  if (reportedReason_.isEmpty()) return;
  reportedReason_.clear();
  {
    std::lock_guard lock(mutex_);
    failure_.clear();
  }
  emit ProblemChanged(Problem());
}

}  // namespace halvex
