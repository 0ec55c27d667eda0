// The log as the window sees it: the run footer, the log switch, the log
// path button and the chooser, and the appending of every record.
#include "about/HalvexAbout.h"
#include "window/HalvexMain.h"
#include "window/WindowHelpers.h"
#include "log/File2Save.h"
#include "platform/Clock.h"
#include "platform/FileServices.h"
#include "platform/NumberReading.h"
#include "platform/ProcessStart.h"
#include "ui_HalvexMain.h"

namespace halvex {

void HalvexMain::LogFileYesNoClick() {
  run_.State().LogEnabled = ui->LogFileYesNo->isChecked();
  ui->LogFileYesNo->setToolTip(run_.State().LogEnabled
                                   ? QStringLiteral(" UnCheck to disable Logging ")
                                   : QStringLiteral(" Check to enable Logging "));
}

void HalvexMain::FileSavedClick() {
  // The path is handed over as one word, so a folder with blanks opens too.
  StartProgram(QStringLiteral("xdg-open"), {run_.State().LogFilePath});
}

void HalvexMain::SaveLogFileClick() {
  ShowLogFileChooser(*this, this);
  // Another log chosen: the default name is given back when it stayed empty.
  if (!logReservation_.Holds(run_.State().LogFilePath)) logReservation_.Release();
}

void HalvexMain::GiveBackUnusedDefaultLog() {
  if (!run_.State().LogEnabled || !logReservation_.Holds(run_.State().LogFilePath))
    logReservation_.Release();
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

void HalvexMain::SetLogFilePath(const QString& path) { run_.State().LogFilePath = path; }

QString HalvexMain::LogFilePath() const { return run_.State().LogFilePath; }

void HalvexMain::CheckLogFileYesNo() { ui->LogFileYesNo->setChecked(true); }

void HalvexMain::SetLogEnabled(bool enabled) { run_.State().LogEnabled = enabled; }

}  // namespace halvex
