#pragma once
// What a run without a window tells on standard error: one line as it
// starts, one for each outage's start and end and each gap in watching, and
// one as it stops, in the log's own words and stamps. When standard error is
// the journal, each line starts with its priority ("<4>" an outage's start,
// "<5>" its end or a gap, "<6>" the run's start and stop), so that
// `journalctl -p warning` shows the outages. A degraded spell's start is
// told as an outage's ("<4>"), its end as a recovery ("<5>").

#include <QByteArray>
#include <QString>
#include <functional>

#include "run/RunEvents.h"
#include "platform/Regional.h"

namespace halvex {

// The journal's priorities as sd-daemon(3) prefixes them.
namespace JournalPriority {
constexpr int Error = 3;
constexpr int Warning = 4;
constexpr int Notice = 5;
constexpr int Info = 6;
}  // namespace JournalPriority

// One line as written: "<p>" when `journal`, then "halvex: ", the text, "\n".
QByteArray ReportLine(int priority, const QString& text, bool journal);

// True when standard error is the journal's stream: JOURNAL_STREAM names
// the device and inode of standard error. A child whose standard error was
// sent elsewhere keeps the variable but not the stream, and prints plain lines.
bool StandardErrorIsJournal();

class StderrReporter final : public RunListener {
 public:
  using Writer = std::function<void(const QByteArray&)>;
  StderrReporter(const Regional& regional, bool journal, Writer write)
      : regional_(regional), journal_(journal), write_(std::move(write)) {}

  void RunStarted(const RunStart& start) override;
  void OutageStarted(const OutageStart& outage) override;
  void OutageEnded(const OutageEnd& end) override;
  void WatchGapFound(const WatchGapSeen& gap) override;
  void RunStopped(const RunStop& stop) override;
  void DegradedBegan(const DegradedStart& start) override;
  void DegradedEnded(const DegradedSpell& spell) override;

  // The thresholds the run's spells are judged by, for their lines.
  void SetDegradedThresholds(const DegradedThresholds& thresholds) { degraded_ = thresholds; }

  // Also used for what the run would have shown in a message box.
  void Tell(int priority, const QString& text) { write_(ReportLine(priority, text, journal_)); }

  bool Started() const { return started_; }
  bool Stopped() const { return stopped_; }

 private:
  Regional regional_;
  bool journal_ = false;
  Writer write_;
  bool started_ = false;
  bool stopped_ = false;
  QString parameters_;  // the log's parameter line of the run
  DegradedThresholds degraded_;
};

}  // namespace halvex
