// A ping run: the Start Ping sequence, the ping loop with its streak
// handling, the pause, the end phase and Stop Ping.
#include "run/PingRun.h"

#include <QScopeGuard>
#include <chrono>
#include <limits>
#include <memory>

#include "run/OutageNotices.h"
#include "run/PayloadPatterns.h"
#include "run/RunSettings.h"
#include "run/WatchGap.h"
#include "echo/EchoStatusText.h"
#include "echo/IcmpPermissionAdvice.h"
#include "echo/IpAddress.h"
#include "platform/Clock.h"
#include "platform/NumberReading.h"
#include "platform/ProcessStart.h"
#include "platform/Yield.h"

namespace halvex {

// What lives for one run only: the locals the start sequence sets up and
// every pass of the loop works on.
struct PingRun::RunState {
  std::uint8_t PatternIndex = 0;
  std::uint8_t PingDelay = 0;
  ErrorStreak Streak;
  std::int32_t EchoStatus = 0;
  EchoReply Reply;
  std::int64_t EchoSentMs = 0;  // when the last echo's request went out (its wait began)
  QString TargetAddress;
  OutageStart Outage;  // the open streak's first failure, as its record names it
  QByteArray Payload;
  WatchGap Watch;  // the clocks as the last echo or pause left them
};

PingRun::PingRun(EchoEngine& engine, RunView& view, const Regional& regional)
    : engine_(engine),
      view_(view),
      regional_(regional),
      log_(
          regional,
          [this]() -> std::optional<QString> {
            if (!state_.LogEnabled) return std::nullopt;
            return state_.LogFilePath;
          },
          [this](bool failing, qsizetype held, int lastError) {
            view_.ShowLogWriteFailure(failing, held, lastError);
          }) {
  events_.Add(&log_);
  timer1_.setInterval(1000);
  timer1_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer1_, &QTimer::timeout, [this] { Tick(); });
}

PingRun::~PingRun() = default;

void PingRun::Start() {
  auto run = std::make_unique<RunState>();
  // The run's state is reachable from an end of the program inside a yield,
  // which must tell of an outage still open; gone with the run.
  currentRun_ = run.get();
  const auto forget = qScopeGuard([this] { currentRun_ = nullptr; });
  if (!RunStartSequence(*run)) return;
  // Exit or a close during the first echo's wait: the footer is written,
  // no pass and no end phase follow.
  if (ending_) return;
  RunPingLoop(*run);
}

QString PingRun::RunTimeText() const {
  const QDateTime now = Now();
  return FormatShortDate(now, regional_) + QStringLiteral("  ") + FormatLongTime(now, regional_);
}

bool PingRun::RunStartSequence(RunState& run) {
  timer1_.stop();
  view_.ShowBusy(true);
  run.Streak.InErrorStreak = false;
  // The bit rate measures from the good count at the moment the timer
  // restarts, so a tick before the counters are reset shows no jump.
  timer1Tag_ = QString::number(state_.GoodCount);
  timer1_.start();
  // A new run's waits wait again (only an ending program cuts them short).
  ResumeWaits();
  view_.ShowStatus(QString());
  maxRoundTripText_.clear();
  view_.ShowMaxRoundTrip(maxRoundTripText_);
  state_.PingRunning = true;

  state_.PacketSize = NormalisedPacketSize(view_.SizeText());
  const std::int16_t timeout = NormalisedTimeOut(view_.TimeoutText());
  state_.PingTimeout = timeout;
  run.PingDelay = NormalisedDelay(view_.DelayText());
  view_.ShowRunSettings(QString::number(state_.PacketSize), QString::number(timeout),
                        QString::number(run.PingDelay));

  if (!engine_.SocketsInitialize()) {
    StartFailurePath();
    return false;
  }

  view_.ShowEchoState(EchoState::Idle);
  view_.ShowRunning(true);
  running_ = true;
  headerPassed_ = false;

  YieldEvents();
  if (ending_) return false;

  view_.RememberHost();
  const QString host = view_.HostText();
  if (state_.ResolveNames) {
    run.TargetAddress = engine_.ResolveHostAddress(host);
    if (ending_) return false;
  } else {
    // An IPv6 literal is shown and logged in its one standard form; any
    // other text stays as typed.
    run.TargetAddress = CanonicalAddressText(host);
  }
  targetAddress_ = run.TargetAddress;
  view_.ShowTarget(host, run.TargetAddress);

  YieldEvents();
  if (ending_) return false;

  view_.ShowStartTime(RunTimeText());
  view_.ShowStopTime(QString());
  view_.ShowGoodCount(QStringLiteral("0"));
  state_.GoodCount = 0;
  failuresText_ = QStringLiteral("0");
  view_.ShowFailureCount(failuresText_);
  timer1Tag_ = QStringLiteral("0");
  run.Payload.clear();

  BuildSequenceEntries(state_.PatternTable, state_.PacketSize);
  state_.PatternTable[0] = ConstantPayload(view_.PayloadByte(), state_.PacketSize);

  run.Watch.Start(ReadClocks());
  { TellRunStarted(run, Now()); }
  headerPassed_ = true;

  run.PatternIndex = 1;
  run.Payload = state_.PatternTable[view_.SequencePayload() ? run.PatternIndex : 0];

  // The first echo counts like every other: an outage under way at the start
  // is an outage. Its round trip is left to the loop.
  run.EchoSentMs = NowMs();
  run.EchoStatus = engine_.SendEcho(run.TargetAddress, run.Payload, run.Reply, state_.PingTimeout);
  // Exit, a close or a session end inside the echo's wait wrote the footer
  // and ended the program: the echo in flight is not judged.
  if (ending_) return false;
  if (run.EchoStatus == IpStatus::BadAddress) Stop();
  if (WatchClocks(run.Watch, run.Streak)) {
    // It measured the sleep, not the host: not counted.
  } else if (run.EchoStatus == IpStatus::Success) {
    state_.GoodCount = 1;
    TellEchoCounted(run);
  } else {
    TellEchoCounted(run);
    CountFailedEcho(run);
    RefreshFailureRate();
    view_.ShowStatus(EchoStatusText(run.EchoStatus, state_.PingTimeout));
  }
  view_.ShowGoodCount(QString::number(state_.GoodCount));
  run.EchoStatus = IpStatus::Success;

  view_.ShowBusy(false);
  return true;
}

void PingRun::StartFailurePath() {
  const QString text = QStringLiteral("Windows Sockets for 32 bit Windows ") +
                       QStringLiteral("is not successfully responding.");
  // The main text stays as it is; why and what to do stand under it.
  const QString advice = IcmpPermissionAdvice(engine_.SocketsProblem());
  view_.ShowStartFailure(text, advice);
  view_.ShowEchoState(EchoState::Idle);
  view_.ShowBusy(false);
  view_.ShowRunning(false);
}

void PingRun::RunPingLoop(RunState& run) {
  while (state_.PingRunning) {
    RunPass(run);
    if (ending_) return;
  }
  EndPhase();
}

void PingRun::RunPass(RunState& run) {
  run.PatternIndex = NextPatternIndex(run.PatternIndex);
  run.Payload = state_.PatternTable[view_.SequencePayload() ? run.PatternIndex : 0];

  run.EchoSentMs = NowMs();
  run.EchoStatus = engine_.SendEcho(run.TargetAddress, run.Payload, run.Reply, state_.PingTimeout);
  if (ending_) return;  // ended inside the echo's wait: nothing more is written
  if (run.EchoStatus == IpStatus::BadAddress) Stop();
  const bool slept = WatchClocks(run.Watch, run.Streak);

  YieldEvents();
  if (ending_) return;

  if (slept) {
    // The echo's wait spanned a sleep: it measured the sleep, not the host.
  } else if (run.EchoStatus == IpStatus::Success) {
    if (state_.GoodCount < std::numeric_limits<std::int32_t>::max()) ++state_.GoodCount;
    if (view_.ShowsEveryGoodCount()) view_.ShowGoodCount(QString::number(state_.GoodCount));
    view_.ShowEchoState(EchoState::Answered);
    TellEchoCounted(run);
    OnGoodEchoStreak(run);
  } else {
    TellEchoCounted(run);
    CountFailedEcho(run);
  }

  RefreshFailureRate();

  if (run.Streak.InErrorStreak) {
    view_.ShowStatus(EchoStatusText(run.EchoStatus, state_.PingTimeout));
  } else if (!slept) {
    const std::uint32_t roundTrip = run.Reply.RoundTripTime;
    state_.LastRoundTrip =
        roundTrip > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())
            ? std::numeric_limits<std::int32_t>::max()
            : static_cast<std::int32_t>(roundTrip);
    if (ReadNumber(maxRoundTripText_) < state_.LastRoundTrip) {
      maxRoundTripText_ = QString::number(state_.LastRoundTrip) + QStringLiteral("ms");
      view_.ShowMaxRoundTrip(maxRoundTripText_);
    }
  }

  if (run.PingDelay != 0) {
    // One timer for the whole pause, measured from its start on the steady
    // clock: it sleeps in the event loop, handlers run meanwhile, and Stop
    // Ping lets it finish. A sleep of the computer inside the pause starts
    // it again from waking.
    const auto pauseLength = std::chrono::milliseconds(10 * run.PingDelay);
    for (;;) {
      SleepUntil(SteadyNow() + pauseLength);
      if (ending_) return;
      if (!WatchClocks(run.Watch, run.Streak)) break;
    }
  }
}

void PingRun::CountFailedEcho(RunState& run) {
  const double failures = ReadNumber(failuresText_) + 1;
  if (const auto counted = RoundToInt32(failures)) {
    failuresText_ = QString::number(*counted);
    view_.ShowFailureCount(failuresText_);
  }
  view_.ShowEchoState(EchoState::Failed);
  OnFailedEchoStreak(run);
}

void PingRun::OnGoodEchoStreak(RunState& run) {
  const GoodEchoActions actions = OnGoodEcho(run.Streak);
  if (!actions.writeRecovery) return;
  TellOutageEnded({Now(), OutageEndKind::Recovered, actions.endedStreakLength});
}

void PingRun::OnFailedEchoStreak(RunState& run) {
  const FailedEchoActions actions = OnFailedEcho(run.Streak);
  if (actions.writeErrorStart) {
    run.Outage = {Now(), run.EchoStatus, EchoStatusText(run.EchoStatus, state_.PingTimeout)};
    events_.OutageStarted(run.Outage);
  }
  if (actions.tooManyErrors) state_.TooManyErrors = true;
  if (actions.alertDue) {
    // Started as words, never through a shell; a failed start is not reported.
    if (view_.ConsoleAlert())
      StartCommandLine(AlertCommandLine(view_.UserName(), targetAddress_),
                       ProcessWindow::Minimised);
    // The desktop is told of every outage that reaches the alert, whatever
    // the console message's box says; after the command line's start, which
    // returns at once.
    OutageStart due = run.Outage;
    if (judge_) due.whereSoFar = judge_->WhereSoFar();
    events_.OutageAlertDue(due);
  }
  if (view_.StopAfterError()) state_.PingRunning = false;
}

void PingRun::EndPhase() {
  if (!engine_.SocketsCleanup())
    view_.ShowCleanupFailure(QStringLiteral("Windows Sockets error occurred in Cleanup."));
  view_.ShowStopTime(RunTimeText());
  ShowFinalFailureRate();
  TellRunStopped(false);
  running_ = false;
  view_.ShowEchoState(EchoState::Idle);
  view_.ShowRunning(false);
}

void PingRun::TellRunStarted(const RunState& run, const QDateTime& started) {
  RunStart start;
  start.started = started;
  start.hostText = view_.HostText();
  start.address = run.TargetAddress;
  start.namesResolved = state_.ResolveNames;
  start.timeoutMs = state_.PingTimeout;
  start.intervalMs = 10 * run.PingDelay;
  start.payloadBytes = state_.PacketSize;
  start.payloadKind = view_.SequencePayload() ? PayloadKind::Sequence : PayloadKind::Constant;
  start.payloadByte = static_cast<std::uint8_t>(
      state_.PatternTable[0].isEmpty() ? 0 : state_.PatternTable[0].at(0));
  if (state_.LogEnabled) start.logPath = state_.LogFilePath;
  runTold_ = true;
  // Before the listeners hear of the run: one of them may seed the usual.
  degraded_.Start(degradedThresholds_, started);
  events_.RunStarted(start);
}

void PingRun::TellEchoCounted(const RunState& run) {
  EchoOutcome outcome;
  outcome.judged = QDateTime::fromMSecsSinceEpoch(NowMs(), Qt::UTC);
  outcome.status = run.EchoStatus;
  if (run.EchoStatus == IpStatus::Success) outcome.roundTripUs = run.Reply.RoundTripMicros;
  outcome.sent = QDateTime::fromMSecsSinceEpoch(run.EchoSentMs, Qt::UTC);
  events_.EchoCounted(outcome);
  degraded_.Echo(outcome);
}

void PingRun::TellOutageEnded(OutageEnd end) {
  if (judge_) end.where = judge_->EndOutage(end.ended);
  events_.OutageEnded(end);
}

void PingRun::TellRunStopped(bool programEnding) {
  if (!runTold_) return;
  runTold_ = false;
  const QDateTime now = Now();
  if (currentRun_ && currentRun_->Streak.InErrorStreak)
    TellOutageEnded({now, OutageEndKind::RunStopped, currentRun_->Streak.StreakLength});
  // A spell still open ends with the run.
  degraded_.Stop(now);
  RunStop stop;
  stop.stopped = now;
  const double failures = ReadNumber(failuresText_);
  stop.answered = state_.GoodCount;
  stop.failed = RoundToInt32(failures).value_or(0);
  stop.total = RoundToInt32(state_.GoodCount + failures).value_or(0);
  stop.failureRate = failureRateText_;
  stop.tooManyErrors = state_.TooManyErrors;
  stop.programEnding = programEnding;
  events_.RunStopped(stop);
}

void PingRun::Stop() {
  timer1_.stop();
  state_.PingRunning = false;
  RefreshFailureRate();
  view_.ShowGoodCount(QString::number(state_.GoodCount));
}

void PingRun::WriteFooterAtEnd() {
  ShowFinalFailureRate();
  TellRunStopped(true);
}

QStringList PingRun::SaveWaitingLogRecords() { return log_.SaveWaiting(); }

QStringList PingRun::EndProgram() {
  if (NeedsFooter()) WriteFooterAtEnd();
  const QStringList lost = SaveWaitingLogRecords();
  End();
  return lost;
}

void PingRun::End() {
  ending_ = true;
  state_.PingRunning = false;
  timer1_.stop();
  // An echo's reply, a name lookup or a pause being waited for is given up.
  EndWaits();
  log_.StopRetrying();
}

void PingRun::SetDegradedThresholds(const DegradedThresholds& thresholds) {
  degradedThresholds_ = thresholds;
  if (runTold_) degraded_.SetThresholds(thresholds);
}

void PingRun::SetPayloadByte(std::uint8_t byte) {
  state_.PatternTable[0] = ConstantPayload(byte, state_.PacketSize);
}

}  // namespace halvex
