#pragma once
// A host's history built in memory: two runs with an outage, a sleep of the
// computer, the time between the runs, a step of the clock and a degraded
// spell, all at known seconds, so tests compute where each must be drawn.

#include <QTimeZone>
#include <cstdint>

#include "store/HistoryData.h"

namespace halvex::test {

struct GraphFixture {
  // 2024-06-04 12:00:00 UTC.
  static constexpr std::int64_t kStartS = 1717502400;
  static constexpr std::int64_t T(std::int64_t seconds) { return (kStartS + seconds) * 1000; }

  // Run 1: seconds 0..599; an outage at 120..149 (recovered at 150); asleep
  // 300..399. Not running 600..899. Run 2: 900..1199, the clock set at 1000.
  static constexpr std::int64_t kOutageFrom = 120, kOutageTo = 150;
  static constexpr std::int64_t kSleepFrom = 300, kSleepTo = 400;
  static constexpr std::int64_t kRun1End = 600, kRun2Start = 900, kRun2End = 1200;
  static constexpr std::int64_t kClockStep = 1000;
  // A degraded spell of run 2 (loss): 920..979.
  static constexpr std::int64_t kSpellFrom = 920, kSpellTo = 980;

  // The median round trip of second `s`, in microseconds.
  static std::int64_t MedianUs(std::int64_t s) { return 1000 + (s % 10) * 50; }

  static HistorySample Second(std::int64_t runId, std::int64_t s, bool failed) {
    HistorySample sample;
    sample.runId = runId;
    sample.startS = kStartS + s;
    sample.sent = 1;
    sample.failed = failed ? 1 : 0;
    if (!failed) {
      sample.rttMedianUs = MedianUs(s);
      sample.rttMinUs = MedianUs(s) - 200;
      sample.rttMaxUs = MedianUs(s) + 500;
    }
    return sample;
  }

  static HistorySpan Span() {
    HistorySpan span;
    HistoryRun one;
    one.id = 1;
    one.host = QStringLiteral("router.test");
    one.startedMs = T(0);
    one.stoppedMs = T(kRun1End);
    one.stopRecorded = true;
    HistoryRun two = one;
    two.id = 2;
    two.startedMs = T(kRun2Start);
    two.stoppedMs = T(kRun2End);
    span.runs = {one, two};
    for (std::int64_t s = 0; s < kRun1End; ++s) {
      if (s >= kSleepFrom && s < kSleepTo) continue;
      span.samples.append(Second(1, s, s >= kOutageFrom && s < kOutageTo));
    }
    for (std::int64_t s = kRun2Start; s < kRun2End; ++s) span.samples.append(Second(2, s, false));
    HistoryOutage outage;
    outage.runId = 1;
    outage.startedMs = T(kOutageFrom);
    outage.endedMs = T(kOutageTo);
    outage.endKind = QStringLiteral("recovered");
    outage.failed = int(kOutageTo - kOutageFrom);
    outage.status = 11010;
    outage.statusText = QStringLiteral("Request Timed Out");
    span.outages = {outage};
    HistoryDegraded spell;
    spell.runId = 2;
    spell.beganMs = T(kSpellFrom);
    spell.endedMs = T(kSpellTo);
    spell.kind = QStringLiteral("loss");
    spell.sent = 60;
    spell.failed = 6;
    spell.lossPct = 10;
    spell.rttMedianUs = 1300;
    spell.rttP95Us = 1900;
    spell.worstLossPct = 15;
    spell.worstMedianUs = 1400;
    span.degraded = {spell};
    span.gaps = {{1, QStringLiteral("sleep"), T(kSleepFrom), T(kSleepTo)},
                 {2, QStringLiteral("clock_step"), T(kClockStep) - 5000, T(kClockStep)}};
    return span;
  }

  static QTimeZone Utc() { return QTimeZone::utc(); }
};

}  // namespace halvex::test
