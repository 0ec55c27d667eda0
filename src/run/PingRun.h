#pragma once
// A ping run with no widgets: the Start Ping sequence, the ping loop with its
// streaks, the pause, the end phase and Stop Ping; the counters, the log
// records and what the run tells its listeners. The window and the run
// without a window each drive one through their RunView, so both run the
// same code and write the same bytes.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdint>

#include "run/DegradedDetector.h"
#include "run/ErrorStreak.h"
#include "run/OutageWhere.h"
#include "run/ProgramState.h"
#include "run/RunEvents.h"
#include "run/RunLogFile.h"
#include "run/RunView.h"
#include "echo/EchoEngine.h"
#include "platform/Regional.h"

namespace halvex {

class WatchGap;

class PingRun {
 public:
  PingRun(EchoEngine& engine, RunView& view, const Regional& regional);
  ~PingRun();
  PingRun(const PingRun&) = delete;
  PingRun& operator=(const PingRun&) = delete;

  // Start Ping: returns when the run has ended (or the program ends in it).
  void Start();
  // Stop Ping: the run ends after the echo under way.
  void Stop();
  // The bit rate's second.
  void Tick();
  // True when the program ending now owes the active run its footer.
  bool NeedsFooter() const { return running_ && headerPassed_; }
  // The program ends during a run: its last figures, and the listeners
  // told (the log writes its footer).
  void WriteFooterAtEnd();
  // At the end of the program: one last try, then what still cannot be
  // written goes to a rescue file, and standard error says where. Returns
  // what could not be kept anywhere, one text per log.
  QStringList SaveWaitingLogRecords();
  // The program ends: the run under way gets its footer, held log records
  // are written or rescued, and a run suspended in a wait leaves it at once,
  // with no further pass, no end phase and no second footer. Returns what
  // could not be kept anywhere, one text per log.
  QStringList EndProgram();
  bool Ending() const { return ending_; }

  // Settings the user changes while the window is open.
  void SetTimeout(std::int32_t timeout) { state_.PingTimeout = timeout; }
  void SetPayloadByte(std::uint8_t byte);

  ProgramState& State() { return state_; }
  const ProgramState& State() const { return state_; }
  RunEvents& Events() { return events_; }
  // What says where the path broke when an outage ends; none: every
  // outage's `where` stays unprobed. Not owned; it listens to the run too.
  void SetOutageJudge(OutageJudge* judge) { judge_ = judge; }
  // The degraded spells' thresholds (on, with the defaults, unless set).
  // During a run an open spell ends and the window starts again.
  void SetDegradedThresholds(const DegradedThresholds& thresholds);
  const DegradedThresholds& DegradedThresholdsInUse() const { return degradedThresholds_; }
  // The host's usual round trip from its history: give it once the run has
  // started (a listener's RunStarted is the place); it holds for this run.
  void SeedDegradedUsual(std::vector<UsualStretch> stretches) {
    degraded_.SeedUsual(std::move(stretches));
  }
  QTimer& Timer1() { return timer1_; }
  QString Timer1Tag() const { return timer1Tag_; }
  // Records that could not be written yet; tried again every second by the
  // retry timer and at every end of the program.
  qsizetype LogRecordsWaiting() const { return log_.Waiting(); }
  QTimer& LogRetryTimer() { return log_.RetryTimer(); }
  // The address the run pings, as shown and logged.
  QString TargetAddress() const { return targetAddress_; }

 private:
  struct RunState;
  void End();
  bool RunStartSequence(RunState& run);
  void StartFailurePath();
  void RunPingLoop(RunState& run);
  void RunPass(RunState& run);
  void EndPhase();
  void OnGoodEchoStreak(RunState& run);
  void OnFailedEchoStreak(RunState& run);
  void CountFailedEcho(RunState& run);
  void TellRunStarted(const RunState& run, const QDateTime& started);
  void TellEchoCounted(const RunState& run);
  // With the judge's verdict, when there is one.
  void TellOutageEnded(OutageEnd end);
  // Once a run that was told started: an outage still open ends with it.
  void TellRunStopped(bool programEnding);
  // After an echo and during a pause: looks for a sleep of the computer or a
  // step of the wall clock since the last look and logs it. A sleep ends an
  // open streak without recovery and restarts the bit rate's second; true
  // when there was one, so the caller drops the echo or restarts the pause.
  bool WatchClocks(WatchGap& watch, ErrorStreak& streak);
  void RefreshFailureRate();
  // The failure rate as the run ends, for the footer.
  void ShowFinalFailureRate();
  QString RunTimeText() const;

  EchoEngine& engine_;
  RunView& view_;
  Regional regional_;
  ProgramState state_;
  RunEvents events_;
  OutageJudge* judge_ = nullptr;
  DegradedThresholds degradedThresholds_;
  // Told each counted echo and gap after every listener; tells its spells
  // through the run's events. The log has no line for them.
  DegradedDetector degraded_{events_};
  // The first listener: the log is written before anyone else is told.
  RunLogFile log_;
  QTimer timer1_;
  QString timer1Tag_ = QStringLiteral("0");
  // The figures as the window's boxes hold them between runs: the failure
  // count and rate are written into the footer as text.
  QString failuresText_ = QStringLiteral("0");
  QString failureRateText_;
  QString noFailureRateText_;  // the failure rate as shown with no failures
  QString maxRoundTripText_;
  QString targetAddress_;
  RunState* currentRun_ = nullptr;  // the run under way, if any
  bool runTold_ = false;            // a run was told started and not yet stopped
  bool running_ = false;            // between the sockets' start and the end phase
  // The active run has passed the step that writes its header (logging on
  // or not): only such a run gets a footer when the program ends. A run
  // ended inside its start (the name lookup) leaves nothing in the log.
  bool headerPassed_ = false;
  bool ending_ = false;
};

}  // namespace halvex
