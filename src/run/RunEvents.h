#pragma once
// What a ping run tells those who follow it: the run's start and end, each
// echo's outcome, each outage's start and end, and each gap in watching.
// The run sends these and knows nothing of who listens; the history, the
// desktop notices and the graph listen, so none of them reaches into the
// window. Plain values only: no widgets, nothing to read back.

#include <QDateTime>
#include <QList>
#include <QString>
#include <cstdint>

#include "run/DegradedSpell.h"
#include "run/OutageWhere.h"

namespace halvex {

// How a run chooses its payloads (the form's Data to Send).
enum class PayloadKind { Sequence, Constant };

// The run as it starts, with its settings after normalising.
struct RunStart {
  QDateTime started;  // the header's time
  QString hostText;   // the host box as typed
  QString address;    // the address the echoes go to
  bool namesResolved = false;
  std::int32_t timeoutMs = 0;
  std::int32_t intervalMs = 0;  // the pause between echoes (Ping Interval x 10 ms)
  std::int32_t payloadBytes = 0;
  PayloadKind payloadKind = PayloadKind::Sequence;
  std::uint8_t payloadByte = 0;  // the constant payload's byte
  QString logPath;               // empty when the run is not logged
};

// One echo that the run counted (an echo whose wait spanned a sleep of the
// computer is not counted and not told).
struct EchoOutcome {
  QDateTime judged;              // when the run took its outcome
  std::int32_t status = 0;       // 0 answered, else the IP status code
  std::int64_t roundTripUs = 0;  // answered echoes only: send to the kernel's receive stamp
  QDateTime sent;                // when its request went out; invalid when not known
};

// The first failed echo of an outage; times and texts as its log record has them.
struct OutageStart {
  QDateTime started;
  std::int32_t status = 0;
  QString statusText;
  // Told with OutageAlertDue only: what the path's hops showed so far.
  OutageWhere whereSoFar;
};

// How an outage ended.
enum class OutageEndKind {
  Recovered,   // the host answered again
  Slept,       // the computer slept: the host's state across it is unknown
  RunStopped,  // Stop Ping, stop after error, or the end of the program
};

struct OutageEnd {
  QDateTime ended;  // the answer's time, the sleep's start, or the run's stop
  OutageEndKind kind = OutageEndKind::Recovered;
  std::int32_t failedEchoes = 0;
  OutageWhere where;  // where the path broke, as far as it was probed
};

// A time the run could not watch the host.
enum class WatchGapKind {
  Sleep,      // the computer slept from `began` to `ended`
  ClockStep,  // the wall clock was set: `began` is what the old clock would show, `ended` the new
};

struct WatchGapSeen {
  WatchGapKind kind = WatchGapKind::Sleep;
  QDateTime began;
  QDateTime ended;
};

// The run as it stops, with its counts as the footer gives them.
struct RunStop {
  QDateTime stopped;
  std::int32_t total = 0;
  std::int32_t answered = 0;
  std::int32_t failed = 0;
  bool programEnding = false;  // Exit, a close or a session end, not Stop Ping
  QString failureRate;         // "%Fail" as the window shows it at the stop
  bool tooManyErrors = false;  // an outage of the run reached the alert
};

class RunListener {
 public:
  virtual ~RunListener() = default;
  virtual void RunStarted(const RunStart&) {}
  virtual void EchoCounted(const EchoOutcome&) {}
  virtual void OutageStarted(const OutageStart&) {}
  // The outage reached the alert threshold (failures in a row).
  virtual void OutageAlertDue(const OutageStart&) {}
  virtual void OutageEnded(const OutageEnd&) {}
  virtual void WatchGapFound(const WatchGapSeen&) {}
  // A degraded spell began; and it ended (or was dropped: `kept` false).
  virtual void DegradedBegan(const DegradedStart&) {}
  virtual void DegradedEnded(const DegradedSpell&) {}
  virtual void RunStopped(const RunStop&) {}
};

// The run's one outlet: tells every listener, in the order they were added.
class RunEvents final : public RunListener {
 public:
  void Add(RunListener* listener) {
    if (listener && !listeners_.contains(listener)) listeners_.append(listener);
  }
  void Remove(RunListener* listener) { listeners_.removeAll(listener); }

  void RunStarted(const RunStart& e) override {
    for (RunListener* l : Copy()) l->RunStarted(e);
  }
  void EchoCounted(const EchoOutcome& e) override {
    for (RunListener* l : Copy()) l->EchoCounted(e);
  }
  void OutageStarted(const OutageStart& e) override {
    for (RunListener* l : Copy()) l->OutageStarted(e);
  }
  void OutageAlertDue(const OutageStart& e) override {
    for (RunListener* l : Copy()) l->OutageAlertDue(e);
  }
  void OutageEnded(const OutageEnd& e) override {
    for (RunListener* l : Copy()) l->OutageEnded(e);
  }
  void WatchGapFound(const WatchGapSeen& e) override {
    for (RunListener* l : Copy()) l->WatchGapFound(e);
  }
  void DegradedBegan(const DegradedStart& e) override {
    for (RunListener* l : Copy()) l->DegradedBegan(e);
  }
  void DegradedEnded(const DegradedSpell& e) override {
    for (RunListener* l : Copy()) l->DegradedEnded(e);
  }
  void RunStopped(const RunStop& e) override {
    for (RunListener* l : Copy()) l->RunStopped(e);
  }

 private:
  // A listener may leave while it is being told.
  QList<RunListener*> Copy() const { return listeners_; }
  QList<RunListener*> listeners_;
};

}  // namespace halvex
