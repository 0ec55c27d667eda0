/*
 * Opens or creates a SQLite history file and writes runs, samples, outages, gaps and degraded
 * spells into it. A run goes in first, since the id its insert returns is what the other rows
 * refer to. Sample rows share one statement prepared when the file opens, while the other rows
 * prepare and finalize their own. SQL that fails is printed to stderr and the calls go on, so Ok()
 * speaks only for the opening of the file.
 */
#include "ReportHistoryFixture.h"

#include <QFile>
#include <cstdio>

namespace halvex::test {
namespace {

// sqlite3_exec stops at the first statement that fails, so user_version becomes 1 only after the
// tables and indexes stand. The degraded table and the where_kind group of outage columns are not
// created here; AddSpell and SetOutageWhere need a file that already has them.
const char kSchema[] = R"(
PRAGMA journal_mode = WAL;
CREATE TABLE runs (
  id INTEGER PRIMARY KEY, host TEXT NOT NULL, address TEXT NOT NULL,
  names_resolved INTEGER NOT NULL, timeout_ms INTEGER NOT NULL, interval_ms INTEGER NOT NULL,
  payload_bytes INTEGER NOT NULL, payload_kind TEXT NOT NULL, payload_byte INTEGER NOT NULL,
  log_path TEXT NOT NULL, started_ms INTEGER NOT NULL, stopped_ms INTEGER,
  last_seen_ms INTEGER NOT NULL, total INTEGER NOT NULL DEFAULT 0,
  answered INTEGER NOT NULL DEFAULT 0, failed INTEGER NOT NULL DEFAULT 0);
CREATE INDEX runs_host ON runs(host, started_ms);
CREATE TABLE samples (
  run_id INTEGER NOT NULL REFERENCES runs(id), start_s INTEGER NOT NULL,
  span_s INTEGER NOT NULL, sent INTEGER NOT NULL, failed INTEGER NOT NULL,
  rtt_min_us INTEGER, rtt_median_us INTEGER, rtt_max_us INTEGER,
  PRIMARY KEY (run_id, start_s)) WITHOUT ROWID;
CREATE INDEX samples_time ON samples(start_s);
CREATE TABLE outages (
  id INTEGER PRIMARY KEY, run_id INTEGER NOT NULL REFERENCES runs(id),
  started_ms INTEGER NOT NULL, ended_ms INTEGER, end_kind TEXT, failed INTEGER NOT NULL,
  status INTEGER NOT NULL, status_text TEXT NOT NULL);
CREATE INDEX outages_time ON outages(started_ms);
CREATE TABLE gaps (
  id INTEGER PRIMARY KEY, run_id INTEGER NOT NULL REFERENCES runs(id), kind TEXT NOT NULL,
  began_ms INTEGER NOT NULL, ended_ms INTEGER NOT NULL);
CREATE INDEX gaps_time ON gaps(began_ms);
PRAGMA user_version = 1;
)";

// SQLITE_TRANSIENT makes SQLite take its own copy, which it must, as `bytes` is gone before the
// statement is stepped. The length is in UTF-8 bytes, not characters.
void BindText(sqlite3_stmt* statement, int index, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  sqlite3_bind_text(statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

void BindOptional(sqlite3_stmt* statement, int index, std::optional<std::int64_t> value) {
  if (value)
    sqlite3_bind_int64(statement, index, *value);
  else
    sqlite3_bind_null(statement, index);
}

// Success for a statement without result rows is SQLITE_DONE. A failed prepare leaves the
// statement null, and the refused step then reports it here.
void Finish(sqlite3* db, sqlite3_stmt* statement) {
  if (sqlite3_step(statement) != SQLITE_DONE)
    std::fprintf(stderr, "fixture: %s\n", sqlite3_errmsg(db));
}

}  // namespace

ReportHistoryFixture::ReportHistoryFixture(const QString& path) {
  if (sqlite3_open(QFile::encodeName(path).constData(), &db_) != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails, and it has to be closed. Ok()
    // tests the null set next.
    sqlite3_close(db_);
    db_ = nullptr;
    return;
  }
  Execute(kSchema);
  // Comes after the schema, because preparing looks the table up. The INSERT names no columns, so
  // its eight values follow the order in which samples declares them.
  sqlite3_prepare_v2(db_, "INSERT INTO samples VALUES (?, ?, ?, ?, ?, ?, ?, ?)", -1, &sample_,
                     nullptr);
}

ReportHistoryFixture::ReportHistoryFixture(const QString& path, Existing) {
  if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(db_);
    db_ = nullptr;
    return;
  }
  // If another connection holds the write lock, an insert waits up to 10 seconds for it instead of
  // failing with SQLITE_BUSY at once.
  sqlite3_busy_timeout(db_, 10000);
  sqlite3_prepare_v2(db_, "INSERT INTO samples VALUES (?, ?, ?, ?, ?, ?, ?, ?)", -1, &sample_,
                     nullptr);
}

ReportHistoryFixture::~ReportHistoryFixture() {
  // The statement goes first, as sqlite3_close refuses a connection that still has one. Both calls
  // accept null, which covers a failed opening.
  sqlite3_finalize(sample_);
  sqlite3_close(db_);
}

void ReportHistoryFixture::Execute(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "fixture: %s\n", error ? error : "?");
    sqlite3_free(error);
  }
}

// Outside a transaction SQLite commits each insert on its own; wrapping many rows in Begin and
// Commit makes that one commit, which is far faster.
void ReportHistoryFixture::Begin() { Execute("BEGIN"); }
void ReportHistoryFixture::Commit() { Execute("COMMIT"); }

std::int64_t ReportHistoryFixture::AddRun(const Run& run) {
  sqlite3_stmt* statement = nullptr;
  // names_resolved and log_path are written as constants, so parameter numbers fall behind column
  // numbers: parameter 3 is timeout_ms, the fourth column listed, and 8 is started_ms.
  sqlite3_prepare_v2(db_,
                     "INSERT INTO runs (host, address, names_resolved, timeout_ms, interval_ms, "
                     "payload_bytes, payload_kind, payload_byte, log_path, started_ms, "
                     "stopped_ms, last_seen_ms, total, answered, failed) "
                     "VALUES (?, ?, 0, ?, ?, ?, ?, ?, '', ?, ?, ?, ?, ?, ?)",
                     -1, &statement, nullptr);
  BindText(statement, 1, run.host);
  BindText(statement, 2, run.address);
  sqlite3_bind_int(statement, 3, run.timeoutMs);
  sqlite3_bind_int(statement, 4, run.intervalMs);
  sqlite3_bind_int(statement, 5, run.payloadBytes);
  BindText(statement, 6, run.payloadKind);
  sqlite3_bind_int(statement, 7, run.payloadByte);
  sqlite3_bind_int64(statement, 8, run.startedMs);
  BindOptional(statement, 9, run.stoppedMs);
  // A stopped run was last seen when it stopped: with stoppedMs 5000 and lastSeenMs 3000, 5000 is
  // stored. Only a killed run, whose stopped_ms is NULL, uses lastSeenMs.
  sqlite3_bind_int64(statement, 10, run.stoppedMs.value_or(run.lastSeenMs));
  sqlite3_bind_int(statement, 11, run.total);
  sqlite3_bind_int(statement, 12, run.answered);
  sqlite3_bind_int(statement, 13, run.failed);
  Finish(db_, statement);
  sqlite3_finalize(statement);
  // The id column is the rowid, so this is the new run's id. After a failed insert it would still
  // be that of an earlier one.
  return sqlite3_last_insert_rowid(db_);
}

void ReportHistoryFixture::AddSample(std::int64_t runId, std::int64_t startS, std::int32_t spanS,
                                     std::int32_t sent, std::int32_t failed,
                                     std::optional<std::int64_t> minUs,
                                     std::optional<std::int64_t> medianUs,
                                     std::optional<std::int64_t> maxUs) {
  // SQLite refuses to bind to a statement that has been stepped and not reset since.
  sqlite3_reset(sample_);
  sqlite3_bind_int64(sample_, 1, runId);
  sqlite3_bind_int64(sample_, 2, startS);
  sqlite3_bind_int(sample_, 3, spanS);
  sqlite3_bind_int(sample_, 4, sent);
  sqlite3_bind_int(sample_, 5, failed);
  BindOptional(sample_, 6, minUs);
  BindOptional(sample_, 7, medianUs);
  BindOptional(sample_, 8, maxUs);
  Finish(db_, sample_);
}

// With fromS 100, toS 105, failFromS 102 and failToS 104, seconds 102 and 103 fail and 100, 101
// and 104 are answered. The default failure range of 0 to 0 is empty, so no second fails.
void ReportHistoryFixture::AddSeconds(std::int64_t runId, std::int64_t fromS, std::int64_t toS,
                                      std::int64_t failFromS, std::int64_t failToS,
                                      std::int64_t rttUs, std::int64_t rttSpreadUs) {
  for (std::int64_t second = fromS; second < toS; ++second) {
    if (second >= failFromS && second < failToS) {
      AddSample(runId, second, 1, 1, 1, std::nullopt, std::nullopt, std::nullopt);
    } else {
      // The remainder is taken of the absolute second, not of its distance from fromS: with rttUs
      // 20000 and a spread of 7, second 100 gives 20002. The spread is a divisor and must not be
      // 0; the default of 1 adds nothing.
      const std::int64_t rtt = rttUs + second % rttSpreadUs;
      AddSample(runId, second, 1, 1, 0, rtt, rtt, rtt);
    }
  }
}

std::int64_t ReportHistoryFixture::AddOutage(std::int64_t runId, std::int64_t startedMs,
                                             std::optional<std::int64_t> endedMs,
                                             const QString& endKind, std::int32_t failed,
                                             std::int32_t status, const QString& statusText) {
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db_,
                     "INSERT INTO outages (run_id, started_ms, ended_ms, end_kind, failed, status, "
                     "status_text) VALUES (?, ?, ?, ?, ?, ?, ?)",
                     -1, &statement, nullptr);
  sqlite3_bind_int64(statement, 1, runId);
  sqlite3_bind_int64(statement, 2, startedMs);
  BindOptional(statement, 3, endedMs);
  if (endKind.isEmpty())
    sqlite3_bind_null(statement, 4);
  else
    BindText(statement, 4, endKind);
  sqlite3_bind_int(statement, 5, failed);
  sqlite3_bind_int(statement, 6, status);
  BindText(statement, 7, statusText);
  Finish(db_, statement);
  sqlite3_finalize(statement);
  return sqlite3_last_insert_rowid(db_);
}

namespace {

// The eight columns of where a path broke, from parameter `first` on.
void BindWhere(sqlite3_stmt* statement, int first,
               const std::optional<ReportHistoryFixture::Where>& where) {
  if (!where) {
    for (int i = 0; i < 8; ++i) sqlite3_bind_null(statement, first + i);
    return;
  }
  // Texts left empty become NULL, but the counts and linkDown are written as they are: a Where
  // without a gateway stores a NULL gateway with 0 gateway_probes.
  const auto text = [&](int index, const QString& value) {
    if (value.isEmpty())
      sqlite3_bind_null(statement, index);
    else
      BindText(statement, index, value);
  };
  text(first, where->kind);
  text(first + 1, where->gateway);
  sqlite3_bind_int(statement, first + 2, where->gatewayProbes);
  sqlite3_bind_int(statement, first + 3, where->gatewayAnswered);
  text(first + 4, where->providerHop);
  sqlite3_bind_int(statement, first + 5, where->providerProbes);
  sqlite3_bind_int(statement, first + 6, where->providerAnswered);
  sqlite3_bind_int(statement, first + 7, where->linkDown ? 1 : 0);
}

}  // namespace

// `where` is turned into a filled optional, so this never takes the all-NULL branch of BindWhere.
// An id that matches no outage changes nothing and prints nothing.
void ReportHistoryFixture::SetOutageWhere(std::int64_t outageId, const Where& where) {
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db_,
                     "UPDATE outages SET where_kind = ?, gateway = ?, gateway_probes = ?, "
                     "gateway_answered = ?, provider_hop = ?, provider_probes = ?, "
                     "provider_answered = ?, link_down = ? WHERE id = ?",
                     -1, &statement, nullptr);
  BindWhere(statement, 1, where);
  sqlite3_bind_int64(statement, 9, outageId);
  Finish(db_, statement);
  sqlite3_finalize(statement);
}

std::int64_t ReportHistoryFixture::AddSpell(const Spell& spell) {
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db_,
                     "INSERT INTO degraded (run_id, began_ms, ended_ms, kind, sent, failed, "
                     "loss_pct, rtt_median_us, rtt_p95_us, worst_loss_pct, worst_median_us, "
                     "where_kind, gateway, gateway_probes, gateway_answered, provider_hop, "
                     "provider_probes, provider_answered, link_down) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     -1, &statement, nullptr);
  sqlite3_bind_int64(statement, 1, spell.runId);
  sqlite3_bind_int64(statement, 2, spell.beganMs);
  sqlite3_bind_int64(statement, 3, spell.endedMs);
  BindText(statement, 4, spell.kind);
  sqlite3_bind_int(statement, 5, spell.sent);
  sqlite3_bind_int(statement, 6, spell.failed);
  sqlite3_bind_double(statement, 7, spell.lossPct);
  BindOptional(statement, 8, spell.rttMedianUs);
  BindOptional(statement, 9, spell.rttP95Us);
  sqlite3_bind_double(statement, 10, spell.worstLossPct);
  BindOptional(statement, 11, spell.worstMedianUs);
  // Fills parameters 12 to 19, so a column added before where_kind moves this start too.
  BindWhere(statement, 12, spell.where);
  Finish(db_, statement);
  sqlite3_finalize(statement);
  return sqlite3_last_insert_rowid(db_);
}

// A gap is written whole, since its ended_ms may not be NULL, unlike an outage's.
void ReportHistoryFixture::AddGap(std::int64_t runId, const QString& kind, std::int64_t beganMs,
                                  std::int64_t endedMs) {
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db_, "INSERT INTO gaps (run_id, kind, began_ms, ended_ms) VALUES (?, ?, ?, ?)",
                     -1, &statement, nullptr);
  sqlite3_bind_int64(statement, 1, runId);
  BindText(statement, 2, kind);
  sqlite3_bind_int64(statement, 3, beganMs);
  sqlite3_bind_int64(statement, 4, endedMs);
  Finish(db_, statement);
  sqlite3_finalize(statement);
}

}  // namespace halvex::test
