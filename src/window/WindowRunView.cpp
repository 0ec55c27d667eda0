// The main window as the ping run's view: the boxes the run reads, and how
// it shows its figures, colours and messages in them.
#include <QCoreApplication>
#include <cstdio>

#include "window/ControlNames.h"
#include "window/HalvexMain.h"
#include "run/PayloadPatterns.h"
#include "window/WindowHelpers.h"
#include "echo/IpAddress.h"
#include "hosts/HostList.h"
#include "platform/FileServices.h"
#include "platform/MessageBox.h"
#include "ui_HalvexMain.h"
#include "widgets/ValueFit.h"

namespace halvex {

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

QString HalvexMain::HostText() const { return ui->IPList->currentText(); }
QString HalvexMain::SizeText() const { return ui->Bytes2Send->text(); }
QString HalvexMain::TimeoutText() const { return ui->TimeOut->text(); }
QString HalvexMain::DelayText() const { return ui->DelayCount->text(); }
std::uint8_t HalvexMain::PayloadByte() { return ParseHexByteOfBox(ui->Data2Send->text()); }
bool HalvexMain::SequencePayload() const { return ui->DataType0->isChecked(); }
bool HalvexMain::StopAfterError() const { return ui->StopAfterError->isChecked(); }
bool HalvexMain::ConsoleAlert() const { return ui->NetSend->isChecked(); }
QString HalvexMain::UserName() const { return ui->UserName->text(); }
bool HalvexMain::ShowsEveryGoodCount() const { return !ui->HighPer->isChecked(); }

void HalvexMain::ShowBusy(bool busy) {
  if (busy)
    setCursor(Qt::WaitCursor);
  else
    unsetCursor();
}

void HalvexMain::ShowRunSettings(const QString& size, const QString& timeout,
                                 const QString& delay) {
  SetBoxText(ui->Bytes2Send, size);
  SetBoxText(ui->TimeOut, timeout);
  SetBoxText(ui->DelayCount, delay);
}

void HalvexMain::ShowRunning(bool running) {
  SetSettingsLocked(running);
  ui->StartPing->setVisible(!running);
  ui->StopPing->setVisible(running);
  if (!running) ui->IPList->setFocus();
}

void HalvexMain::RememberHost() {
  const QString host = ui->IPList->currentText();
  QStringList entries = HostEntries();
  const int selected = halvex::RememberHost(entries, host);
  ShowHostEntries(entries, selected);
  // Whatever the list holds, the host box keeps the host as it was typed.
  if (ui->IPList->currentText() != host) ui->IPList->setEditText(host);
}

void HalvexMain::ShowTarget(const QString& host, const QString& address) {
  ShowTargetAddress(ui->HostIp, address);
  setWindowTitle(host + QStringLiteral("   ") + State().BaseCaption);
}

void HalvexMain::ShowStartTime(const QString& text) { ui->StartTime->setText(text); }
void HalvexMain::ShowStopTime(const QString& text) { ui->StopTime->setText(text); }
void HalvexMain::ShowStatus(const QString& text) { ui->PingStatus->setText(text); }
void HalvexMain::ShowMaxRoundTrip(const QString& text) { ui->MaxReplyTime->setText(text); }
void HalvexMain::ShowGoodCount(const QString& text) { ui->GoodPing->setText(text); }
void HalvexMain::ShowFailureCount(const QString& text) { ui->BadPing->setText(text); }
void HalvexMain::ShowFailureRate(const QString& text) { SetBoxText(ui->Percentage, text); }
void HalvexMain::ShowBitRate(const QString& text) { ui->PingRate->setText(text); }

void HalvexMain::ShowEchoState(EchoState state) {
  switch (state) {
    case EchoState::Idle:
      ShowIdleColours();
      break;
    case EchoState::Answered:
      SetBoxColours(ui->GoodPing, Colours::BrightGreen, Colours::Black);
      SetBoxColours(ui->BadPing, Colours::LightGrey, Colours::RedOnGrey);
      DescribeEchoState(EchoStateText::Answered);
      break;
    case EchoState::Failed:
      SetBoxColours(ui->GoodPing, Colours::LightGrey, Colours::GreenOnGrey);
      SetBoxColours(ui->BadPing, Colours::Red, Colours::Black);
      DescribeEchoState(EchoStateText::Failed);
      break;
  }
}

void HalvexMain::TidyPayloadByte() {
  SetBoxText(ui->Data2Send, TidiedPayloadText(ui->Data2Send->text()));
}

void HalvexMain::ShowLogWriteFailure(bool failing, qsizetype held, int lastError) {
  if (failing) {
    // Said where the user looks, at once, not only on standard error at the
    // end; the caption stays the log's path, which the chooser reads.
    const QString reason = FailureDescription(FailureCodeForErrno(lastError, State().LogFilePath));
    ui->FileSaved->setToolTip(
        QStringLiteral(" The log could not be written (%1): %2 held, written as soon as it can be ")
            .arg(reason, held == 1 ? QStringLiteral("1 record is")
                                   : QString::number(held) + QStringLiteral(" records are")));
  }
  if (failing == logFailureShown_) return;
  logFailureShown_ = failing;
  QPalette p = ui->FileSaved->palette();
  p.setColor(QPalette::Button, failing ? Colours::Red : Colours::LogButton);
  ui->FileSaved->setPalette(p);
  if (!failing) ui->FileSaved->setToolTip(QStringLiteral(" Click to open the LogFile "));
}

void HalvexMain::ShowStartFailure(const QString& text, const QString& advice) {
  // Also on standard error, for whoever started the program from a terminal.
  if (!MessagesOnStandardError()) {
    const QByteArray line = (text + u'\n' + advice + u'\n').toLocal8Bit();
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    std::fflush(stderr);
  }
  ShowMessage(text, MessageIcon::None, kApplicationTitle, advice);
}

void HalvexMain::ShowCleanupFailure(const QString& text) {
  ShowMessage(text, MessageIcon::Exclamation);
}

}  // namespace halvex
