#include "store/HistoryWriter.h"

#include <algorithm>

#include "store/HistorySchema.h"
#include "store/HistoryWhereColumns.h"
#include "store/HourRollup.h"
#include "store/MinuteRollup.h"
#include "store/SqliteStatement.h"

namespace halvex {

std::int64_t OpTimeMs(const HistoryOp& op) {
  struct {
    std::int64_t operator()(const RunRow& r) const { return r.startedMs; }
    std::int64_t operator()(const SampleRow& r) const { return (r.startS + r.spanS) * 1000; }
    std::int64_t operator()(const OutageOpenRow& r) const { return r.startedMs; }
    std::int64_t operator()(const OutageCloseRow& r) const { return r.endedMs; }
    std::int64_t operator()(const GapRow& r) const { return std::max(r.beganMs, r.endedMs); }
    std::int64_t operator()(const DegradedRow& r) const { return r.endedMs; }
    std::int64_t operator()(const RunFigures& r) const { return r.lastSeenMs; }
  } time;
  return std::visit(time, op);
}

HistoryWriter::HistoryWriter(sqlite3* db) : db_(db) {}
HistoryWriter::~HistoryWriter() = default;

SqliteStatement& HistoryWriter::Statement(std::unique_ptr<SqliteStatement>& slot, const char* sql) {
  if (!slot || !slot->Prepared()) slot = std::make_unique<SqliteStatement>(db_, sql);
  return *slot;
}

HistoryWriter::State HistoryWriter::Committed() const { return committed_; }

void HistoryWriter::TakeOver(const State& from, bool sameFile) {
  state_ = committed_ = State{};
  runId_ = outageId_ = 0;
  if (sameFile) {
    state_ = committed_ = from;
    runId_ = from.runId;
    outageId_ = from.outageId;
  } else if (from.resume || from.run) {
    committed_.resume = from.resume ? from.resume : from.run;
  }
}

bool HistoryWriter::Write(const std::vector<HistoryOp>& batch, int* code, QString* error) {
  const std::int64_t runBefore = runId_, outageBefore = outageId_;
  state_ = committed_;
  int result = ExecuteSql(db_, "BEGIN IMMEDIATE");
  bool ok = result == SQLITE_OK;
  touchedHours_.clear();
  // A run carried on from another file starts again first, unless the
  // batch starts a run of its own.
  if (ok && state_.resume && !(!batch.empty() && std::holds_alternative<RunRow>(batch.front()))) {
    const RunContinuation from = *state_.resume;
    ok = Restart(from);
  }
  state_.resume.reset();
  for (std::size_t i = 0; ok && i < batch.size(); ++i) ok = Apply(batch[i]);
  // The hours follow their minutes, once per hour the batch touched.
  if (ok && !touchedHours_.empty()) {
    if (!hourRollUp_) hourRollUp_ = std::make_unique<HourRollUp>(db_);
    std::sort(touchedHours_.begin(), touchedHours_.end());
    touchedHours_.erase(std::unique(touchedHours_.begin(), touchedHours_.end()),
                        touchedHours_.end());
    for (const auto& [run, hour] : touchedHours_)
      if (ok) ok = hourRollUp_->Run(run, hour) == SQLITE_OK;
  }
  if (ok) {
    result = ExecuteSql(db_, "COMMIT");
    ok = result == SQLITE_OK;
  }
  if (ok) {
    state_.runId = runId_;
    state_.outageId = outageId_;
    committed_ = state_;
    return true;
  }
  if (code) *code = sqlite3_errcode(db_);
  if (error) *error = SqliteError(db_);
  if (sqlite3_get_autocommit(db_) == 0) ExecuteSql(db_, "ROLLBACK");
  runId_ = runBefore;
  outageId_ = outageBefore;
  state_ = committed_;
  return false;
}

bool HistoryWriter::Restart(const RunContinuation& from) {
  RunRow run = from.run;
  // From the last moment the other file has; its figures stay there.
  run.startedMs = std::max(from.run.startedMs, from.written.lastSeenMs);
  if (!Apply(run)) return false;
  state_.run->run = from.run;  // the run's own start, for a further file
  state_.run->written = from.written;
  state_.base = from.written;
  if (!from.outage) return true;
  SqliteStatement& s = Statement(restartOutage_, R"sql(
    INSERT INTO outages (run_id, started_ms, failed, status, status_text) VALUES (?, ?, 0, ?, ?))sql");
  s.Bind(1, runId_);
  s.Bind(2, run.startedMs);
  s.Bind(3, from.outage->status);
  s.Bind(4, from.outage->statusText);
  if (s.Run() != SQLITE_DONE) return false;
  outageId_ = sqlite3_last_insert_rowid(db_);
  state_.run->outage = from.outage;
  state_.run->outageFailed = from.outageFailed;
  state_.outageBase = from.outageFailed;
  return true;
}

bool HistoryWriter::Apply(const HistoryOp& op) {
  if (const auto* run = std::get_if<RunRow>(&op)) {
    SqliteStatement& s = Statement(insertRun_, R"sql(
      INSERT INTO runs (host, address, names_resolved, timeout_ms, interval_ms, payload_bytes,
                        payload_kind, payload_byte, log_path, started_ms, last_seen_ms)
      VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?))sql");
    s.Bind(1, run->host);
    s.Bind(2, run->address);
    s.Bind(3, std::int64_t{run->namesResolved ? 1 : 0});
    s.Bind(4, run->timeoutMs);
    s.Bind(5, run->intervalMs);
    s.Bind(6, run->payloadBytes);
    s.Bind(7, run->payloadKind);
    s.Bind(8, run->payloadByte);
    s.Bind(9, run->logPath);
    s.Bind(10, run->startedMs);
    s.Bind(11, run->startedMs);
    if (s.Run() != SQLITE_DONE) return false;
    runId_ = sqlite3_last_insert_rowid(db_);
    outageId_ = 0;
    state_ = State{};
    state_.run = RunContinuation{*run, RunFigures{}, std::nullopt, 0};
    state_.run->written.lastSeenMs = run->startedMs;
    return true;
  }
  if (runId_ == 0) return true;  // the run's start was never written: nothing to attach to

  if (const auto* sample = std::get_if<SampleRow>(&op)) {
    SqliteStatement& s = Statement(upsertSample_, kUpsertSampleSql);
    s.Bind(1, runId_);
    s.Bind(2, sample->startS);
    s.Bind(3, sample->spanS);
    s.Bind(4, sample->sent);
    s.Bind(5, sample->failed);
    s.Bind(6, sample->minUs);
    s.Bind(7, sample->medianUs);
    s.Bind(8, sample->maxUs);
    if (s.Run() != SQLITE_DONE) return false;
    // The minute's row follows its seconds, so the graph's long views read it.
    if (!rollUp_) rollUp_ = std::make_unique<MinuteRollUp>(db_);
    if (touchedHours_.empty() || touchedHours_.back() != std::pair(runId_, HourOf(sample->startS)))
      touchedHours_.emplace_back(runId_, HourOf(sample->startS));
    return rollUp_->Run(runId_, sample->startS) == SQLITE_OK;
  }
  if (const auto* open = std::get_if<OutageOpenRow>(&op)) {
    SqliteStatement& s = Statement(insertOutage_, R"sql(
      INSERT INTO outages (run_id, started_ms, failed, status, status_text)
      VALUES (?, ?, 1, ?, ?))sql");
    s.Bind(1, runId_);
    s.Bind(2, open->startedMs);
    s.Bind(3, open->status);
    s.Bind(4, open->statusText);
    if (s.Run() != SQLITE_DONE) return false;
    outageId_ = sqlite3_last_insert_rowid(db_);
    if (state_.run) {
      state_.run->outage = *open;
      state_.run->outageFailed = 1;
    }
    state_.outageBase = 0;
    return true;
  }
  if (const auto* close = std::get_if<OutageCloseRow>(&op)) {
    if (outageId_ == 0) return true;
    SqliteStatement& s = Statement(closeOutage_, R"sql(
      UPDATE outages SET ended_ms = ?, end_kind = ?, failed = ?, where_kind = ?, gateway = ?,
                         gateway_probes = ?, gateway_answered = ?, provider_hop = ?,
                         provider_probes = ?, provider_answered = ?, link_down = ?
      WHERE id = ?)sql");
    s.Bind(1, close->endedMs);
    s.Bind(2, close->endKind);
    s.Bind(3, close->failed - state_.outageBase);
    BindWhere(s, 4, close->where);
    s.Bind(12, outageId_);
    outageId_ = 0;
    if (state_.run) state_.run->outage.reset();
    state_.outageBase = 0;
    return s.Run() == SQLITE_DONE;
  }
  if (const auto* gap = std::get_if<GapRow>(&op)) {
    SqliteStatement& s = Statement(
        insertGap_, "INSERT INTO gaps (run_id, kind, began_ms, ended_ms) VALUES (?, ?, ?, ?)");
    s.Bind(1, runId_);
    s.Bind(2, gap->kind);
    s.Bind(3, gap->beganMs);
    s.Bind(4, gap->endedMs);
    return s.Run() == SQLITE_DONE;
  }
  if (const auto* spell = std::get_if<DegradedRow>(&op)) {
    SqliteStatement& s = Statement(insertDegraded_, R"sql(
      INSERT INTO degraded (run_id, began_ms, ended_ms, kind, sent, failed, loss_pct,
                            rtt_median_us, rtt_p95_us, worst_loss_pct, worst_median_us,
                            where_kind, gateway, gateway_probes, gateway_answered, provider_hop,
                            provider_probes, provider_answered, link_down)
      VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?))sql");
    s.Bind(1, runId_);
    s.Bind(2, spell->beganMs);
    s.Bind(3, spell->endedMs);
    s.Bind(4, spell->kind);
    s.Bind(5, spell->sent);
    s.Bind(6, spell->failed);
    s.BindReal(7, spell->lossPct);
    s.Bind(8, spell->rttMedianUs);
    s.Bind(9, spell->rttP95Us);
    s.BindReal(10, spell->worstLossPct);
    s.Bind(11, spell->worstMedianUs);
    BindWhere(s, 12, spell->where);
    return s.Run() == SQLITE_DONE;
  }
  const auto& figures = std::get<RunFigures>(op);
  if (figures.openOutageFailed && outageId_ != 0) {
    SqliteStatement& s =
        Statement(outageFailed_, "UPDATE outages SET failed = MAX(failed, ?) WHERE id = ?");
    s.Bind(1, *figures.openOutageFailed - state_.outageBase);
    s.Bind(2, outageId_);
    if (s.Run() != SQLITE_DONE) return false;
    if (state_.run) state_.run->outageFailed = *figures.openOutageFailed;
  }
  const RunFigures& base = state_.base;
  SqliteStatement& s = Statement(runFigures_, R"sql(
    UPDATE runs SET last_seen_ms = MAX(last_seen_ms, ?), total = ?, answered = ?, failed = ?,
                    stopped_ms = COALESCE(?, stopped_ms)
    WHERE id = ?)sql");
  s.Bind(1, figures.lastSeenMs);
  s.Bind(2, figures.total - base.total);
  s.Bind(3, figures.answered - base.answered);
  s.Bind(4, figures.failed - base.failed);
  s.Bind(5, figures.stoppedMs);
  s.Bind(6, runId_);
  if (s.Run() != SQLITE_DONE) return false;
  if (state_.run) state_.run->written = figures;
  if (figures.stoppedMs) {  // the run is over: nothing more attaches to it
    runId_ = outageId_ = 0;
    state_ = State{};
  }
  return true;
}

}  // namespace halvex
