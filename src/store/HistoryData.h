#pragma once
// The echo history as read back: runs, per-second (or, once folded,
// per-minute) samples, outages and gaps in watching. Plain values, the same
// for the graph and the report. Times are Unix time (UTC): milliseconds for
// events, seconds for sample buckets.

#include <QList>
#include <QString>
#include <cstdint>
#include <optional>
#include <utility>

#include "run/OutageWhere.h"

namespace halvex {

struct HistoryRun {
  std::int64_t id = 0;
  QString host;     // the host box as typed
  QString address;  // the address the echoes went to
  bool namesResolved = false;
  std::int32_t timeoutMs = 0;
  std::int32_t intervalMs = 0;
  std::int32_t payloadBytes = 0;
  QString payloadKind;  // "sequence" or "constant"
  std::int32_t payloadByte = 0;
  QString logPath;  // empty when the run was not logged
  std::int64_t startedMs = 0;
  // When the run stopped; for a run that never said so (killed, or still
  // running), the last time it recorded anything.
  std::int64_t stoppedMs = 0;
  bool stopRecorded = false;                         // false: killed, or still running
  std::int32_t total = 0, answered = 0, failed = 0;  // the footer's figures, at stop
};

struct HistorySample {
  std::int64_t runId = 0;
  std::int64_t startS = 0;  // the bucket's first second
  std::int32_t spanS = 1;   // 1, or 60 once folded
  std::int32_t sent = 0;    // echoes counted in the bucket
  std::int32_t failed = 0;
  // Round trips of the answered echoes in microseconds; absent when none answered.
  std::optional<std::int64_t> rttMinUs, rttMedianUs, rttMaxUs;
};

struct HistoryOutage {
  std::int64_t runId = 0;
  std::int64_t startedMs = 0;           // the first failed echo, as the error-start record
  std::optional<std::int64_t> endedMs;  // absent while still open (a killed run)
  QString endKind;                      // "recovered", "slept", "stopped"; empty while open
  std::int32_t failed = 0;              // failed echoes
  std::int32_t status = 0;              // the first failure's IP status
  QString statusText;                   // and its text, as the log has it
  OutageWhere where;                    // probed == false for an outage recorded without probes
};

// A degraded spell as recorded (only spells that lasted a window are kept).
struct HistoryDegraded {
  std::int64_t runId = 0;
  std::int64_t beganMs = 0;
  std::int64_t endedMs = 0;
  QString kind;  // "loss", "latency" or "both"
  std::int32_t sent = 0, failed = 0;
  double lossPct = 0;
  std::optional<std::int64_t> rttMedianUs, rttP95Us;
  double worstLossPct = 0;
  std::optional<std::int64_t> worstMedianUs;
  OutageWhere where;
};

struct HistoryGap {
  std::int64_t runId = 0;
  QString kind;  // "sleep" or "clock_step"
  std::int64_t beganMs = 0;
  std::int64_t endedMs = 0;
};

// The echoes of one stretch of time: sent, failed, the highest round trip,
// and the buckets' medians with the answered echoes each stands for
// (weights above 0; as the reader gives them, one entry per distinct median
// with its buckets' answers summed, in order of median).
struct EchoTotals {
  std::int64_t sent = 0, failed = 0;
  std::optional<std::int64_t> maxUs;
  QList<std::pair<std::int64_t, std::int64_t>> medians;
};

// Everything of one host that touches a span of time.
struct HistorySpan {
  QList<HistoryRun> runs;
  QList<HistorySample> samples;  // ordered by startS
  QList<HistoryOutage> outages;  // ordered by startedMs
  QList<HistoryGap> gaps;        // ordered by beganMs
  QList<HistoryDegraded> degraded;  // ordered by beganMs
};

}  // namespace halvex
