// The live figures: failure rate after every echo and every second, the
// Pass box and the bit rate once a second.
#include "run/LiveStatistics.h"
#include "run/PayloadPatterns.h"
#include "run/PingRun.h"
#include "platform/NumberReading.h"

namespace halvex {

// Shown only when something was counted; otherwise the rate keeps its text.
// Without failures the rate reads the same however many good echoes there
// are: while it still shows that text, it is not formatted again (this runs
// after every echo).
void PingRun::RefreshFailureRate() {
  const double failures = ReadNumber(failuresText_);
  const bool noFailures = failures == 0 && state_.GoodCount != 0;
  if (noFailures && !noFailureRateText_.isEmpty() && failureRateText_ == noFailureRateText_) return;
  if (const auto rate = FailureRateText(failures, state_.GoodCount, regional_)) {
    if (failureRateText_ != *rate) {
      failureRateText_ = *rate;
      view_.ShowFailureRate(failureRateText_);
    }
    if (noFailures) noFailureRateText_ = *rate;
  }
}

void PingRun::ShowFinalFailureRate() {
  const double failures = ReadNumber(failuresText_);
  const std::int32_t total = RoundToInt32(state_.GoodCount + failures).value_or(0);
  if (total == 0) return;
  failureRateText_ = FormatFixed(failures / total * 100.0, 4, regional_) + u'%';
  view_.ShowFailureRate(failureRateText_);
}

void PingRun::Tick() {
  RefreshFailureRate();
  view_.ShowGoodCount(QString::number(state_.GoodCount));
  view_.ShowBitRate(BitRateText(state_.GoodCount, ReadNumber(timer1Tag_),
                                ReadNumber(view_.SizeText()), regional_));
  timer1Tag_ = QString::number(state_.GoodCount);
  view_.TidyPayloadByte();
}

}  // namespace halvex
