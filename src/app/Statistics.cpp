// The live figures: failure rate after every echo and every second, the
// Pass box and the bit rate once a second.
#include "app/HalvexMain.h"
#include "app/LiveStatistics.h"
#include "app/PayloadPatterns.h"
#include "app/WindowHelpers.h"
#include "platform/NumberReading.h"
#include "ui_HalvexMain.h"

namespace halvex {

// Shown only when something was counted; otherwise the box keeps its text.
// Without failures the rate reads the same however many good echoes there
// are: while the box still shows that text, it is not formatted again (this
// runs after every echo).
void HalvexMain::RefreshFailureRate() {
  const double failures = ReadNumber(ui->BadPing->text());
  const bool noFailures = failures == 0 && state_.GoodCount != 0;
  if (noFailures && !noFailureRateText_.isEmpty() && ui->Percentage->text() == noFailureRateText_)
    return;
  if (const auto rate = FailureRateText(failures, state_.GoodCount, regional_)) {
    SetBoxText(ui->Percentage, *rate);
    if (noFailures) noFailureRateText_ = *rate;
  }
}

void HalvexMain::Timer1Tick() {
  RefreshFailureRate();
  ui->GoodPing->setText(QString::number(state_.GoodCount));
  ui->PingRate->setText(BitRateText(state_.GoodCount, ReadNumber(timer1Tag_),
                                    ReadNumber(ui->Bytes2Send->text()), regional_));
  timer1Tag_ = QString::number(state_.GoodCount);
  SetBoxText(ui->Data2Send, TidiedPayloadText(ui->Data2Send->text()));
}

}  // namespace halvex
