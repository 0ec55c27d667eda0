#include "store/UsualRoundTripSeed.h"

#include <vector>

#include "store/HistoryReader.h"

namespace halvex {

void UsualRoundTripSeed::RunStarted(const RunStart& start) {
  const std::int64_t startMs = start.started.toMSecsSinceEpoch();
  const UsualRoundTrip usual = ReadUsualRoundTrip(historyPath_, start.hostText, startMs);
  if (!usual.medianUs) return;
  // One stretch for the whole day before, weighted by its seconds of
  // answers, as the run's own minutes are weighed against it.
  UsualStretch day;
  day.startMs = startMs;
  day.medianUs = *usual.medianUs;
  day.seconds = static_cast<std::int32_t>(usual.answeredMs / 1000);
  day.answered = day.seconds;
  run_.SeedDegradedUsual({day});
}

}  // namespace halvex
