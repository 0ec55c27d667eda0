#pragma once
// Keeps a run in the echo history: listens to the run's events, sums each
// counted echo into its wall-clock second, and hands the finished seconds,
// outages, gaps and the run's figures to a thread of its own, which writes
// them at most once a second in one transaction. The run never waits for
// the disk, and nothing that goes wrong with the file reaches the run: the
// recorder says once on standard error what it could not record and since
// when, keeps the text in Problem(), and tries again at the next run.
//
// Each outage keeps where its path broke, told with its end. A degraded
// spell is written whole once it has ended and lasted a window (one dropped
// as too short is never written), its end told before the run's stop as an
// outage's is. A spell still open when the program is killed is simply
// absent: nothing of it was written, and the run's seconds still hold its
// echoes.
//
// Cheap to make: the thread starts and the file opens at the first run.
// Events come from one thread (the run's). Destroying the recorder writes
// what is still queued (waiting at most the busy timeout for the file).

#include <sys/types.h>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "run/RunEvents.h"
#include "store/HistoryWriter.h"
#include "store/RoundTripSummary.h"

namespace halvex {

class HistoryDatabase;

class HistoryRecorder final : public QObject, public RunListener {
  Q_OBJECT

 public:
  explicit HistoryRecorder(QString databasePath, QObject* parent = nullptr);
  ~HistoryRecorder() override;

  QString DatabasePath() const { return path_; }
  // How long a write waits for another program's transaction (default 5 s);
  // set before the first run.
  void SetBusyTimeout(int milliseconds) { busyTimeoutMs_ = milliseconds; }

  // What the recorder could not record and since when, or that a damaged
  // file was moved aside; empty while all is well.
  QString Problem() const;

  // Asks for everything told so far to be written now and waits for it (and
  // for folding started meanwhile) up to `timeoutMs`. True when it was all
  // written; false when it failed or time ran out.
  bool WaitUntilWritten(int timeoutMs);

  void RunStarted(const RunStart& e) override;
  void EchoCounted(const EchoOutcome& e) override;
  void OutageStarted(const OutageStart& e) override;
  void OutageEnded(const OutageEnd& e) override;
  void WatchGapFound(const WatchGapSeen& e) override;
  void DegradedEnded(const DegradedSpell& e) override;
  void RunStopped(const RunStop& e) override;

 signals:
  // Emitted from the writing thread (so connections to windows are queued)
  // when Problem() changes.
  void ProblemChanged(const QString& problem);

 private:
  // The thread's side.
  void Loop();
  void WriteBatch(std::vector<HistoryOp>& batch);
  bool OpenFile(std::int64_t whenMs);  // false when the file could not be opened
  void StartFolding();
  void LeaveFile();       // closes the file, keeping where the run stood in it
  void LeaveMovedFile();  // the same for a file no longer at its name, said once
  void FoldSome();
  void ReportFailure(const QString& reason, std::int64_t sinceMs);
  void ReportNotice(const QString& notice);
  void ClearFailure();

  // The run's side.
  void Push(HistoryOp op, bool urgent = false);
  void FinishSecond();
  RunFigures Figures(std::int64_t lastSeenMs) const;

  const QString path_;
  int busyTimeoutMs_ = 5000;

  // The run's thread only.
  bool running_ = false;
  std::int64_t second_ = 0;
  std::int64_t secondSent_ = 0, secondFailed_ = 0;
  RoundTripSummary roundTrips_;
  std::int64_t total_ = 0, answered_ = 0, failed_ = 0, lastSeenMs_ = 0;
  std::int64_t timeoutMs_ = 0;
  bool outageOpen_ = false;
  std::int64_t outageFailed_ = 0;
  std::int64_t failStreak_ = 0;    // failed echoes since the last answer
  std::int64_t streakSentMs_ = 0;  // when the first of them was sent

  // Shared, under mutex_.
  mutable std::mutex mutex_;
  std::condition_variable wake_, settled_;
  std::vector<HistoryOp> queue_;
  std::unique_ptr<RunFigures> figures_;  // the latest running figures, not yet handed over
  std::uint64_t pushed_ = 0, handled_ = 0;
  bool urgent_ = false, quit_ = false, folding_ = false, lastBatchOk_ = true;
  // The clocks as the run's thread last read them (the Clock seam, read
  // there as everywhere else): what folding goes by, never a time a run
  // recorded.
  ClockReading clock_;
  std::optional<std::int64_t> lastFoldBootMs_;  // the boot clock when folding last began
  QString failure_, notice_;
  std::thread thread_;

  // The writing thread only.
  std::unique_ptr<HistoryDatabase> database_;
  std::unique_ptr<HistoryWriter> writer_;
  std::vector<HistoryOp> retry_;  // a batch that failed, tried again first
  bool retryOpened_ = false;      // the retried batch's run row has its file open already
  bool down_ = false;             // this run cannot be recorded: drop until the next
  bool waiting_ = false;          // the file waits for another program to let it go
  // The file open now, and the one left with a run under way.
  dev_t fileDevice_ = 0;
  ino_t fileInode_ = 0;
  struct Left {
    HistoryWriter::State state;
    dev_t device = 0;
    ino_t inode = 0;
  };
  std::optional<Left> left_;
  QString reportedReason_;     // the failure already said; not said again
  std::int64_t latestMs_ = 0;  // the latest time told (for "since when", never for folding)
  std::int64_t foldCutoffS_ = 0, foldFromS_ = 0;
};

}  // namespace halvex
