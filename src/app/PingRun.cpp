// A ping run: the Start Ping sequence, the ping loop with its streak
// handling, the pause, the end phase and Stop Ping.
#include <QCoreApplication>
#include <QScopeGuard>
#include <cstdio>
#include <chrono>
#include <limits>

#include "app/ErrorStreak.h"
#include "app/HalvexMain.h"
#include "app/OutageNotices.h"
#include "app/PayloadPatterns.h"
#include "app/RunSettings.h"
#include "app/WatchGap.h"
#include "app/WindowHelpers.h"
#include "echo/EchoStatusText.h"
#include "echo/IcmpPermissionAdvice.h"
#include "echo/IpAddress.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/NumberReading.h"
#include "platform/ProcessStart.h"
#include "platform/Yield.h"
#include "ui_HalvexMain.h"
#include "widgets/ValueFit.h"

namespace halvex {

// What lives for one run only: the locals the start sequence sets up and
// every pass of the loop works on.
struct HalvexMain::RunState {
  std::uint8_t PatternIndex = 0;
  std::uint8_t PingDelay = 0;
  ErrorStreak Streak;
  std::int32_t EchoStatus = 0;
  EchoReply Reply;
  QString TargetAddress;
  OutageStart Outage;  // the open streak's first failure, as its record names it
  QByteArray Payload;
  WatchGap Watch;  // the clocks as the last echo or pause left them
};

namespace {

// An IPv6 address can be longer than the box holds in the window's font:
// the box then shows it in a smaller one, and its tooltip holds it whole at
// the usual size. Any other text leaves the box's own tooltip in place.
void ShowTargetAddress(QLineEdit* box, const QString& address) {
  static constexpr char kOwnToolTip[] = "halvexOwnToolTip";
  if (!box->property(kOwnToolTip).isValid()) box->setProperty(kOwnToolTip, box->toolTip());
  box->setText(address);
  const bool cutOff = ParseIpv6Literal(address).has_value() &&
                      ValueWidth(box->window()->font(), address) > ValueRoom(*box);
  box->setToolTip(cutOff ? address : box->property(kOwnToolTip).toString());
}

}  // namespace

void HalvexMain::StartPingClick() {
  auto run = std::make_unique<RunState>();
  // The run's state is reachable from an end of the program inside a yield,
  // which must tell of an outage still open; gone with the run.
  currentRun_ = run.get();
  const auto forget = qScopeGuard([this] { currentRun_ = nullptr; });
  if (!RunStartSequence(*run)) return;
  // Exit or a close during the first echo's wait: the footer is written,
  // no pass and no end phase follow.
  if (EndedDuringYield()) return;
  RunPingLoop(*run);
}

QString HalvexMain::RunTimeText() const {
  const QDateTime now = Now();
  return FormatShortDate(now, regional_) + QStringLiteral("  ") + FormatLongTime(now, regional_);
}

bool HalvexMain::RunStartSequence(RunState& run) {
  timer1_.stop();
  setCursor(Qt::WaitCursor);
  run.Streak.InErrorStreak = false;
  // The bit rate measures from the good count at the moment the timer
  // restarts, so a tick before the counters are reset shows no jump.
  timer1Tag_ = QString::number(state_.GoodCount);
  timer1_.start();
  // A new run's waits wait again (only an ending program cuts them short).
  ResumeWaits();
  ui->PingStatus->clear();
  ui->MaxReplyTime->clear();
  state_.PingRunning = true;

  state_.PacketSize = NormalisedPacketSize(ui->Bytes2Send->text());
  SetBoxText(ui->Bytes2Send, QString::number(state_.PacketSize));
  const std::int16_t timeout = NormalisedTimeOut(ui->TimeOut->text());
  SetBoxText(ui->TimeOut, QString::number(timeout));
  state_.PingTimeout = timeout;
  run.PingDelay = NormalisedDelay(ui->DelayCount->text());
  SetBoxText(ui->DelayCount, QString::number(run.PingDelay));

  if (!engine_.SocketsInitialize()) {
    StartFailurePath();
    return false;
  }

  SetSettingsLocked(true);
  ShowIdleColours();
  ui->StartPing->setVisible(false);
  ui->StopPing->setVisible(true);
  runHeaderPassed_ = false;

  YieldEvents();
  if (EndedDuringYield()) return false;

  RememberHost();
  const QString host = ui->IPList->currentText();
  if (state_.ResolveNames) {
    run.TargetAddress = engine_.ResolveHostAddress(host);
    if (EndedDuringYield()) return false;
  } else {
    // An IPv6 literal is shown and logged in its one standard form; any
    // other text stays as typed.
    run.TargetAddress = CanonicalAddressText(host);
  }
  ShowTargetAddress(ui->HostIp, run.TargetAddress);
  setWindowTitle(host + QStringLiteral("   ") + state_.BaseCaption);

  YieldEvents();
  if (EndedDuringYield()) return false;

  ui->StartTime->setText(RunTimeText());
  ui->StopTime->clear();
  ui->GoodPing->setText(QStringLiteral("0"));
  state_.GoodCount = 0;
  ui->BadPing->setText(QStringLiteral("0"));
  timer1Tag_ = QStringLiteral("0");
  run.Payload.clear();

  BuildSequenceEntries(state_.PatternTable, state_.PacketSize);
  state_.PatternTable[0] =
      ConstantPayload(ParseHexByteOfBox(ui->Data2Send->text()), state_.PacketSize);

  run.Watch.Start(ReadClocks());
  {
    const QDateTime started = Now();
    if (state_.LogEnabled) AppendLogRecord(RunHeader(started, regional_, CurrentRunParameters()));
    TellRunStarted(run, started);
  }
  runHeaderPassed_ = true;

  run.PatternIndex = 1;
  run.Payload = state_.PatternTable[ui->DataType0->isChecked() ? run.PatternIndex : 0];

  // The first echo counts like every other: an outage under way at the start
  // is an outage. Its round trip is left to the loop.
  run.EchoStatus = engine_.SendEcho(run.TargetAddress, run.Payload, run.Reply, state_.PingTimeout);
  // Exit, a close or a session end inside the echo's wait wrote the footer
  // and ended the program: the echo in flight is not judged.
  if (EndedDuringYield()) return false;
  if (run.EchoStatus == IpStatus::BadAddress) StopPingClick();
  if (WatchClocks(run.Watch, run.Streak)) {
    // It measured the sleep, not the host: not counted.
  } else if (run.EchoStatus == IpStatus::Success) {
    state_.GoodCount = 1;
    TellEchoCounted(run);
  } else {
    TellEchoCounted(run);
    CountFailedEcho(run);
    RefreshFailureRate();
    ui->PingStatus->setText(EchoStatusText(run.EchoStatus, state_.PingTimeout));
  }
  ui->GoodPing->setText(QString::number(state_.GoodCount));
  run.EchoStatus = IpStatus::Success;

  unsetCursor();
  return true;
}

void HalvexMain::StartFailurePath() {
  const QString text = QStringLiteral("Windows Sockets for 32 bit Windows ") +
                       QStringLiteral("is not successfully responding.");
  // The main text stays as it is; why and what to do stand under it, and on
  // standard error for whoever started the program from a terminal.
  const QString advice =
      IcmpPermissionAdvice(engine_.SocketsProblem(), QCoreApplication::applicationFilePath());
  if (!MessagesOnStandardError()) {
    const QByteArray line = (text + u'\n' + advice + u'\n').toLocal8Bit();
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    std::fflush(stderr);
  }
  ShowMessage(text, MessageIcon::None, kApplicationTitle, advice);
  ShowIdleColours();
  unsetCursor();
  ui->IPList->setFocus();
}

void HalvexMain::RunPingLoop(RunState& run) {
  while (state_.PingRunning) {
    RunPass(run);
    if (EndedDuringYield()) return;
  }
  EndPhase();
}

void HalvexMain::RunPass(RunState& run) {
  run.PatternIndex = NextPatternIndex(run.PatternIndex);
  run.Payload = state_.PatternTable[ui->DataType0->isChecked() ? run.PatternIndex : 0];

  run.EchoStatus = engine_.SendEcho(run.TargetAddress, run.Payload, run.Reply, state_.PingTimeout);
  if (EndedDuringYield()) return;  // ended inside the echo's wait: nothing more is written
  if (run.EchoStatus == IpStatus::BadAddress) StopPingClick();
  const bool slept = WatchClocks(run.Watch, run.Streak);

  YieldEvents();
  if (EndedDuringYield()) return;

  if (slept) {
    // The echo's wait spanned a sleep: it measured the sleep, not the host.
  } else if (run.EchoStatus == IpStatus::Success) {
    if (state_.GoodCount < std::numeric_limits<std::int32_t>::max()) ++state_.GoodCount;
    if (!ui->HighPer->isChecked()) ui->GoodPing->setText(QString::number(state_.GoodCount));
    ShowGoodEchoColours();
    TellEchoCounted(run);
    OnGoodEchoStreak(run);
  } else {
    TellEchoCounted(run);
    CountFailedEcho(run);
  }

  RefreshFailureRate();

  if (run.Streak.InErrorStreak) {
    ui->PingStatus->setText(EchoStatusText(run.EchoStatus, state_.PingTimeout));
  } else if (!slept) {
    const std::uint32_t roundTrip = run.Reply.RoundTripTime;
    state_.LastRoundTrip = roundTrip > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())
                               ? std::numeric_limits<std::int32_t>::max()
                               : static_cast<std::int32_t>(roundTrip);
    if (ReadNumber(ui->MaxReplyTime->text()) < state_.LastRoundTrip)
      ui->MaxReplyTime->setText(QString::number(state_.LastRoundTrip) + QStringLiteral("ms"));
  }

  if (run.PingDelay != 0) {
    // One timer for the whole pause, measured from its start on the steady
    // clock: it sleeps in the event loop, handlers run meanwhile, and Stop
    // Ping lets it finish. A sleep of the computer inside the pause starts
    // it again from waking.
    const auto pauseLength = std::chrono::milliseconds(10 * run.PingDelay);
    for (;;) {
      SleepUntil(SteadyNow() + pauseLength);
      if (EndedDuringYield()) return;
      if (!WatchClocks(run.Watch, run.Streak)) break;
    }
  }
}

void HalvexMain::CountFailedEcho(RunState& run) {
  const double failures = ReadNumber(ui->BadPing->text()) + 1;
  if (const auto counted = RoundToInt32(failures)) ui->BadPing->setText(QString::number(*counted));
  ShowFailedEchoColours();
  OnFailedEchoStreak(run);
}

void HalvexMain::OnGoodEchoStreak(RunState& run) {
  const GoodEchoActions actions = OnGoodEcho(run.Streak);
  if (!actions.writeRecovery) return;
  const QDateTime now = Now();
  if (state_.LogEnabled) AppendLogRecord(RecoveryRecord(now, regional_, actions.endedStreakLength));
  runEvents_.OutageEnded({now, OutageEndKind::Recovered, actions.endedStreakLength});
}

void HalvexMain::OnFailedEchoStreak(RunState& run) {
  const FailedEchoActions actions = OnFailedEcho(run.Streak);
  if (actions.writeErrorStart) {
    const QDateTime now = Now();
    const QString statusText = EchoStatusText(run.EchoStatus, state_.PingTimeout);
    if (state_.LogEnabled) AppendLogRecord(ErrorStartRecord(statusText, now, regional_));
    run.Outage = {now, run.EchoStatus, statusText};
    runEvents_.OutageStarted(run.Outage);
  }
  if (actions.tooManyErrors) state_.TooManyErrors = true;
  if (actions.alertDue) {
    const QString commandLine = AlertCommandLine(ui->UserName->text(), ui->HostIp->text());
    // Started as words, never through a shell; a failed start is not reported.
    if (ui->NetSend->isChecked()) StartCommandLine(commandLine, ProcessWindow::Minimised);
    // The desktop is told of every outage that reaches the alert, whatever
    // the console message's box says; after the command line's start, which
    // returns at once.
    runEvents_.OutageAlertDue(run.Outage);
  }
  if (ui->StopAfterError->isChecked()) state_.PingRunning = false;
}

void HalvexMain::EndPhase() {
  if (!engine_.SocketsCleanup())
    ShowMessage(QStringLiteral("Windows Sockets error occurred in Cleanup."), MessageIcon::Exclamation);
  ui->StopTime->setText(RunTimeText());
  PrintIt();
  TellRunStopped(false);
  SetSettingsLocked(false);
  ui->StartPing->setVisible(true);
  ui->StopPing->setVisible(false);
  ShowIdleColours();
  ui->IPList->setFocus();
}

void HalvexMain::TellRunStarted(const RunState& run, const QDateTime& started) {
  RunStart start;
  start.started = started;
  start.hostText = ui->IPList->currentText();
  start.address = run.TargetAddress;
  start.namesResolved = state_.ResolveNames;
  start.timeoutMs = state_.PingTimeout;
  start.intervalMs = 10 * run.PingDelay;
  start.payloadBytes = state_.PacketSize;
  start.payloadKind = ui->DataType0->isChecked() ? PayloadKind::Sequence : PayloadKind::Constant;
  start.payloadByte = static_cast<std::uint8_t>(
      state_.PatternTable[0].isEmpty() ? 0 : state_.PatternTable[0].at(0));
  if (state_.LogEnabled) start.logPath = state_.LogFilePath;
  runTold_ = true;
  runEvents_.RunStarted(start);
}

void HalvexMain::TellEchoCounted(const RunState& run) {
  EchoOutcome outcome;
  outcome.judged = QDateTime::fromMSecsSinceEpoch(NowMs(), Qt::UTC);
  outcome.status = run.EchoStatus;
  if (run.EchoStatus == IpStatus::Success) outcome.roundTripUs = run.Reply.RoundTripMicros;
  runEvents_.EchoCounted(outcome);
}

void HalvexMain::TellRunStopped(bool programEnding) {
  if (!runTold_) return;
  runTold_ = false;
  const QDateTime now = Now();
  if (currentRun_ && currentRun_->Streak.InErrorStreak)
    runEvents_.OutageEnded({now, OutageEndKind::RunStopped, currentRun_->Streak.StreakLength});
  RunStop stop;
  stop.stopped = now;
  const double failures = ReadNumber(ui->BadPing->text());
  stop.answered = state_.GoodCount;
  stop.failed = RoundToInt32(failures).value_or(0);
  stop.total = RoundToInt32(state_.GoodCount + failures).value_or(0);
  stop.programEnding = programEnding;
  runEvents_.RunStopped(stop);
}

void HalvexMain::StopPingClick() {
  timer1_.stop();
  state_.PingRunning = false;
  RefreshFailureRate();
  ui->GoodPing->setText(QString::number(state_.GoodCount));
}

}  // namespace halvex
