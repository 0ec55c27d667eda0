#pragma once
// The log file as a listener of the run: the header as a run starts, an
// outage's start and recovery, a sleep and a set clock, the footer as the
// run stops; each written only while logging is on, to the log chosen at
// that moment. Records that cannot be written are held, tried again every
// second, and saved to a rescue file at the end of the program.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>

#include "run/RunEvents.h"
#include "log/LogRecords.h"
#include "log/LogWriter.h"
#include "log/OpenLine.h"
#include "platform/Regional.h"

namespace halvex {

class RunLogFile final : public RunListener {
 public:
  // The log's path while logging is on, nothing while it is off.
  using Destination = std::function<std::optional<QString>()>;
  // Records are held (failing) or all written again; `lastError` is the
  // errno of the last failed write.
  using HeldChanged = std::function<void(bool failing, qsizetype held, int lastError)>;

  RunLogFile(const Regional& regional, Destination destination, HeldChanged heldChanged);

  void RunStarted(const RunStart& start) override;
  void OutageStarted(const OutageStart& outage) override;
  void OutageEnded(const OutageEnd& end) override;
  void WatchGapFound(const WatchGapSeen& gap) override;
  void RunStopped(const RunStop& stop) override;

  // Records that could not be written yet.
  qsizetype Waiting() const { return writer_.Waiting(); }
  // Runs only while records are held.
  QTimer& RetryTimer() { return retryTimer_; }
  // At the end of the program: one last try, then what still cannot be
  // written goes to a rescue file, and standard error says where. Returns
  // what could not be kept anywhere, one text per log. No retry after it.
  QStringList SaveWaiting();
  // The program ends: no more retries.
  void StopRetrying();

 private:
  void Append(const QString& path, const QByteArray& record);
  void WatchHeld();

  Regional regional_;
  Destination destination_;
  HeldChanged heldChanged_;
  LogWriter writer_;
  OpenLine openLine_;  // records waiting for the log's open line to close
  QTimer retryTimer_;
  bool stopped_ = false;
  RunParameters parameters_;  // the run's as its header gave them, for its footer
};

}  // namespace halvex
