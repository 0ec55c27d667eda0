// A ping run: the Start Ping sequence, the ping loop with its streak
// handling, the end phase, Stop Ping and the pacing timer.
#include <limits>

#include "app/ErrorStreak.h"
#include "app/HalvexMain.h"
#include "app/PayloadPatterns.h"
#include "app/RunSettings.h"
#include "app/WindowHelpers.h"
#include "echo/EchoStatusText.h"
#include "echo/IpAddress.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/NumberReading.h"
#include "platform/ProcessStart.h"
#include "platform/Yield.h"
#include "ui_HalvexMain.h"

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
  QByteArray Payload;
};

namespace {

// An IPv6 address can be longer than the box shows: its tooltip then holds
// it whole. Any other text leaves the box's own tooltip in place.
void ShowTargetAddress(QLineEdit* box, const QString& address) {
  static constexpr char kOwnToolTip[] = "halvexOwnToolTip";
  if (!box->property(kOwnToolTip).isValid()) box->setProperty(kOwnToolTip, box->toolTip());
  box->setText(address);
  const QMargins margins = box->textMargins();
  // The frame and the line edit's own side margins take a few pixels.
  const int room = box->contentsRect().width() - margins.left() - margins.right() - 4;
  const bool cutOff =
      ParseIpv6Literal(address).has_value() && box->fontMetrics().horizontalAdvance(address) > room;
  box->setToolTip(cutOff ? address : box->property(kOwnToolTip).toString());
}

}  // namespace

void HalvexMain::StartPingClick() {
  auto run = std::make_unique<RunState>();
  if (!RunStartSequence(*run)) return;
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
  timer2_.stop();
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

  if (state_.LogEnabled) AppendLogRecord(RunHeader(Now(), regional_, CurrentRunParameters()));

  run.PatternIndex = 1;
  run.Payload = state_.PatternTable[ui->DataType0->isChecked() ? run.PatternIndex : 0];

  // The first echo only shows whether the host answers at all: a failure is
  // not counted and opens no streak.
  run.EchoStatus = engine_.SendEcho(run.TargetAddress, run.Payload, run.Reply, state_.PingTimeout);
  if (run.EchoStatus == IpStatus::Success) state_.GoodCount = 1;
  ui->GoodPing->setText(QString::number(state_.GoodCount));
  run.EchoStatus = IpStatus::Success;

  unsetCursor();
  return true;
}

void HalvexMain::StartFailurePath() {
  ShowMessage(QStringLiteral("Windows Sockets for 32 bit Windows ") +
              QStringLiteral("is not successfully responding."));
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
  if (run.EchoStatus == IpStatus::BadAddress) StopPingClick();

  YieldEvents();
  if (EndedDuringYield()) return;

  if (run.EchoStatus == IpStatus::Success) {
    if (state_.GoodCount < std::numeric_limits<std::int32_t>::max()) ++state_.GoodCount;
    if (!ui->HighPer->isChecked()) ui->GoodPing->setText(QString::number(state_.GoodCount));
    ShowGoodEchoColours();
    OnGoodEchoStreak(run);
  } else {
    const double failures = ReadNumber(ui->BadPing->text()) + 1;
    if (const auto counted = RoundToInt32(failures)) ui->BadPing->setText(QString::number(*counted));
    ShowFailedEchoColours();
    OnFailedEchoStreak(run);
  }

  RefreshFailureRate();

  if (run.Streak.InErrorStreak) {
    ui->PingStatus->setText(EchoStatusText(run.EchoStatus, state_.PingTimeout));
  } else {
    const std::uint32_t roundTrip = run.Reply.RoundTripTime;
    state_.LastRoundTrip = roundTrip > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())
                               ? std::numeric_limits<std::int32_t>::max()
                               : static_cast<std::int32_t>(roundTrip);
    if (ReadNumber(ui->MaxReplyTime->text()) < state_.LastRoundTrip)
      ui->MaxReplyTime->setText(QString::number(state_.LastRoundTrip) + QStringLiteral("ms"));
  }

  if (run.PingDelay != 0) {
    state_.TickCount = 0;
    if (!timer2_.isActive()) timer2_.start();
    // Sleep in the event loop between ticks: the pause costs no CPU and still
    // ends on the tick that reaches the delay.
    while (state_.TickCount < run.PingDelay) {
      YieldUntilNextEvent();
      if (EndedDuringYield()) return;
    }
  }
}

void HalvexMain::OnGoodEchoStreak(RunState& run) {
  const GoodEchoActions actions = OnGoodEcho(run.Streak);
  if (actions.writeRecovery && state_.LogEnabled)
    AppendLogRecord(RecoveryRecord(Now(), regional_, actions.endedStreakLength));
}

void HalvexMain::OnFailedEchoStreak(RunState& run) {
  const FailedEchoActions actions = OnFailedEcho(run.Streak);
  if (actions.writeErrorStart && state_.LogEnabled)
    AppendLogRecord(
        ErrorStartRecord(EchoStatusText(run.EchoStatus, state_.PingTimeout), Now(), regional_));
  if (actions.tooManyErrors) state_.TooManyErrors = true;
  if (actions.alertDue) {
    const QString commandLine = AlertCommandLine(ui->UserName->text(), ui->HostIp->text());
    // Started as words, never through a shell; a failed start is not reported.
    if (ui->NetSend->isChecked()) StartCommandLine(commandLine, ProcessWindow::Minimised);
  }
  if (ui->StopAfterError->isChecked()) state_.PingRunning = false;
}

void HalvexMain::EndPhase() {
  timer2_.stop();
  if (!engine_.SocketsCleanup())
    ShowMessage(QStringLiteral("Windows Sockets error occurred in Cleanup."), MessageIcon::Exclamation);
  ui->StopTime->setText(RunTimeText());
  PrintIt();
  SetSettingsLocked(false);
  ui->StartPing->setVisible(true);
  ui->StopPing->setVisible(false);
  ShowIdleColours();
  ui->IPList->setFocus();
}

void HalvexMain::StopPingClick() {
  timer1_.stop();
  state_.PingRunning = false;
  RefreshFailureRate();
  ui->GoodPing->setText(QString::number(state_.GoodCount));
}

void HalvexMain::Timer2Tick() {
  // A 16-bit count that stops at its ceiling; a pause ends there at the latest.
  if (state_.TickCount < std::numeric_limits<std::int16_t>::max()) ++state_.TickCount;
}

}  // namespace halvex
