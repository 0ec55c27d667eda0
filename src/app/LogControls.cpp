// The log as the window sees it: the run footer, the log switch, the log
// path button and the chooser, and the appending of every record.
#include "about/HalvexAbout.h"
#include "app/HalvexMain.h"
#include "app/WindowHelpers.h"
#include "log/File2Save.h"
#include "platform/Clock.h"
#include "platform/FileServices.h"
#include "platform/NumberReading.h"
#include "platform/ProcessStart.h"
#include "ui_HalvexMain.h"

namespace halvex {

RunParameters HalvexMain::CurrentRunParameters() const {
  return {ui->IPList->currentText(), ui->HostIp->text(), ui->Bytes2Send->text(),
          ui->TimeOut->text(), ui->DelayCount->text()};
}

void HalvexMain::AppendLogRecord(const QByteArray& record) {
  // A record that cannot be written now waits and goes first next time.
  logWriter_.Append(state_.LogFilePath, record);
  for (const QByteArray& held : openLine_.Written(state_.LogFilePath, record))
    logWriter_.Append(state_.LogFilePath, held);
  WatchHeldLogRecords();
}

void HalvexMain::ShowLogWriteFailure() {
  const bool failing = logWriter_.Holding();
  if (failing) {
    // Said where the user looks, at once, not only on standard error at the
    // end; the caption stays the log's path, which the chooser reads.
    const qsizetype held = logWriter_.Waiting();
    const QString reason =
        FailureDescription(FailureCodeForErrno(logWriter_.LastError(), state_.LogFilePath));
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

void HalvexMain::PrintIt() {
  const double failures = ReadNumber(ui->BadPing->text());
  const std::int32_t total = RoundToInt32(state_.GoodCount + failures).value_or(0);
  if (total != 0)
    ui->Percentage->setText(FormatFixed(failures / total * 100.0, 4, regional_) + u'%');
  if (!state_.LogEnabled) return;
  AppendLogRecord(RunFooter(Now(), regional_, CurrentRunParameters(), total, state_.GoodCount,
                            ui->BadPing->text(), ui->Percentage->text(), state_.TooManyErrors));
}

void HalvexMain::LogFileYesNoClick() {
  state_.LogEnabled = ui->LogFileYesNo->isChecked();
  ui->LogFileYesNo->setToolTip(state_.LogEnabled ? QStringLiteral(" UnCheck to disable Logging ")
                                                 : QStringLiteral(" Check to enable Logging "));
}

void HalvexMain::FileSavedClick() {
  // The path is handed over as one word, so a folder with blanks opens too.
  StartProgram(QStringLiteral("xdg-open"), {state_.LogFilePath});
}

void HalvexMain::SaveLogFileClick() {
  ShowLogFileChooser(*this, this);
  // Another log chosen: the default name is given back when it stayed empty.
  if (!logReservation_.Holds(state_.LogFilePath)) logReservation_.Release();
}

void HalvexMain::GiveBackUnusedDefaultLog() {
  if (!state_.LogEnabled || !logReservation_.Holds(state_.LogFilePath)) logReservation_.Release();
}

QString HalvexMain::LogFileCaption() const {
  // A button shows "&" as a mnemonic; the caption holds it doubled.
  return ui->FileSaved->text().replace(QStringLiteral("&&"), QStringLiteral("&"));
}

void HalvexMain::SetLogFileCaption(const QString& caption) {
  ui->FileSaved->setText(QString(caption).replace(u'&', QStringLiteral("&&")));
  // The name says what the button does; the path it shows is its description.
  ui->FileSaved->setAccessibleDescription(caption);
}

void HalvexMain::SetLogFilePath(const QString& path) { state_.LogFilePath = path; }

QString HalvexMain::LogFilePath() const { return state_.LogFilePath; }

void HalvexMain::CheckLogFileYesNo() { ui->LogFileYesNo->setChecked(true); }

void HalvexMain::SetLogEnabled(bool enabled) { state_.LogEnabled = enabled; }

}  // namespace halvex
