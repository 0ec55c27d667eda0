#pragma once
// Writes what a run told, in batches: each batch one transaction, rolled
// back whole when anything in it fails, so a batch can be tried again and
// nothing is written twice. Knows the run and the open outage it writes to.

#include <sqlite3.h>

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "run/OutageWhere.h"
#include "store/HourRollup.h"
#include "store/MinuteRollup.h"

namespace halvex {

class SqliteStatement;

struct RunRow {  // a new run: the rows that follow belong to it
  QString host, address;
  bool namesResolved = false;
  std::int64_t timeoutMs = 0, intervalMs = 0, payloadBytes = 0;
  QString payloadKind;  // "sequence" | "constant"
  std::int64_t payloadByte = 0;
  QString logPath;
  std::int64_t startedMs = 0;
};

struct SampleRow {
  std::int64_t startS = 0;
  std::int64_t spanS = 1;
  std::int64_t sent = 0, failed = 0;
  std::optional<std::int64_t> minUs, medianUs, maxUs;
};

struct OutageOpenRow {
  std::int64_t startedMs = 0;
  std::int64_t status = 0;
  QString statusText;
};

struct OutageCloseRow {
  std::int64_t endedMs = 0;
  QString endKind;  // "recovered" | "slept" | "stopped"
  std::int64_t failed = 0;
  OutageWhere where;  // kept with the outage it closes
};

// A degraded spell that lasted a window, written whole once it has ended.
struct DegradedRow {
  std::int64_t beganMs = 0, endedMs = 0;
  QString kind;  // "loss" | "latency" | "both"
  std::int64_t sent = 0, failed = 0;
  double lossPct = 0;
  std::optional<std::int64_t> rttMedianUs, rttP95Us;
  double worstLossPct = 0;
  std::optional<std::int64_t> worstMedianUs;
  OutageWhere where;
};

struct GapRow {
  QString kind;  // "sleep" | "clock_step"
  std::int64_t beganMs = 0, endedMs = 0;
};

// The run's figures so far (or at its stop, with stoppedMs).
struct RunFigures {
  std::int64_t lastSeenMs = 0;
  std::int64_t total = 0, answered = 0, failed = 0;
  std::optional<std::int64_t> stoppedMs;
  std::optional<std::int64_t> openOutageFailed;  // failures so far of the open outage
};

using HistoryOp = std::variant<RunRow, SampleRow, OutageOpenRow, OutageCloseRow, GapRow,
                               DegradedRow, RunFigures>;

// Where a run under way stands in its file, as far as it is committed:
// what a new file needs to carry the run on from there when the old one
// was moved away or found damaged under it.
struct RunContinuation {
  RunRow run;
  RunFigures written;  // the run's figures as last committed (its rows add up to them)
  std::optional<OutageOpenRow> outage;  // open in the file
  std::int64_t outageFailed = 0;        // that outage's failures as committed
};

// The time an operation tells of, in milliseconds (for "since when").
std::int64_t OpTimeMs(const HistoryOp& op);

class HistoryWriter {
 public:
  explicit HistoryWriter(sqlite3* db);
  ~HistoryWriter();
  HistoryWriter(const HistoryWriter&) = delete;
  HistoryWriter& operator=(const HistoryWriter&) = delete;

  // One transaction for the whole batch. Rows before the first RunRow go to
  // the run this writer last started. False, with the SQLite code and text,
  // when it was rolled back.
  bool Write(const std::vector<HistoryOp>& batch, int* code, QString* error);

  std::int64_t RunId() const { return runId_; }

  // What the batches so far made of the run under way (started and not
  // stopped), as committed; and the part of its figures that lies in an
  // earlier file.
  struct State {
    std::optional<RunContinuation> run;
    std::optional<RunContinuation> resume;  // to be started at the next batch
    RunFigures base;
    std::int64_t outageBase = 0;
    std::int64_t runId = 0, outageId = 0;
  };
  State Committed() const;
  // Takes over where another writer on the file stood: the same file opened
  // again goes on with the same rows; another file (the old one moved away
  // or found damaged) first starts the run under way again at the next
  // batch, from the moment it was last seen and with its figures counted
  // from there, so that the rows of each file add up to its figures.
  void TakeOver(const State& from, bool sameFile);

 private:
  bool Apply(const HistoryOp& op);
  bool Restart(const RunContinuation& from);
  SqliteStatement& Statement(std::unique_ptr<SqliteStatement>& slot, const char* sql);

  sqlite3* db_;
  State state_, committed_;
  std::int64_t runId_ = 0;
  std::int64_t outageId_ = 0;
  std::unique_ptr<SqliteStatement> insertRun_, upsertSample_, insertOutage_, closeOutage_,
      outageFailed_, insertGap_, insertDegraded_, runFigures_, restartOutage_;
  std::unique_ptr<MinuteRollUp> rollUp_;
  std::unique_ptr<HourRollUp> hourRollUp_;
  // The hours (run, hour) the batch's seconds fell in: worked out again
  // once each, before the batch commits.
  std::vector<std::pair<std::int64_t, std::int64_t>> touchedHours_;
};

}  // namespace halvex
