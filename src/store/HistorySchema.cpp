#include "store/HistorySchema.h"

#include <algorithm>
#include <iterator>

#include "store/HourRollup.h"
#include "store/MinuteRollup.h"
#include "store/SqliteStatement.h"

namespace halvex {

const char* const kHistorySchemaV1 = R"sql(
CREATE TABLE runs (
  id INTEGER PRIMARY KEY,
  host TEXT NOT NULL,
  address TEXT NOT NULL,
  names_resolved INTEGER NOT NULL,
  timeout_ms INTEGER NOT NULL,
  interval_ms INTEGER NOT NULL,
  payload_bytes INTEGER NOT NULL,
  payload_kind TEXT NOT NULL,
  payload_byte INTEGER NOT NULL,
  log_path TEXT NOT NULL,
  started_ms INTEGER NOT NULL,
  stopped_ms INTEGER,
  last_seen_ms INTEGER NOT NULL,
  total INTEGER NOT NULL DEFAULT 0,
  answered INTEGER NOT NULL DEFAULT 0,
  failed INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX runs_host ON runs(host, started_ms);
CREATE TABLE samples (
  run_id INTEGER NOT NULL REFERENCES runs(id),
  start_s INTEGER NOT NULL,
  span_s INTEGER NOT NULL,
  sent INTEGER NOT NULL,
  failed INTEGER NOT NULL,
  rtt_min_us INTEGER, rtt_median_us INTEGER, rtt_max_us INTEGER,
  PRIMARY KEY (run_id, start_s)
) WITHOUT ROWID;
CREATE INDEX samples_time ON samples(start_s);
CREATE TABLE outages (
  id INTEGER PRIMARY KEY,
  run_id INTEGER NOT NULL REFERENCES runs(id),
  started_ms INTEGER NOT NULL,
  ended_ms INTEGER,
  end_kind TEXT,
  failed INTEGER NOT NULL,
  status INTEGER NOT NULL,
  status_text TEXT NOT NULL
);
CREATE INDEX outages_time ON outages(started_ms);
CREATE TABLE gaps (
  id INTEGER PRIMARY KEY,
  run_id INTEGER NOT NULL REFERENCES runs(id),
  kind TEXT NOT NULL,
  began_ms INTEGER NOT NULL,
  ended_ms INTEGER NOT NULL
);
CREATE INDEX gaps_time ON gaps(began_ms);
)sql";

const char* const kUpsertSampleSql = R"sql(
INSERT INTO samples (run_id, start_s, span_s, sent, failed, rtt_min_us, rtt_median_us, rtt_max_us)
VALUES (?, ?, ?, ?, ?, ?, ?, ?)
ON CONFLICT (run_id, start_s) DO UPDATE SET
  span_s = MAX(span_s, excluded.span_s),
  sent = sent + excluded.sent,
  failed = failed + excluded.failed,
  rtt_min_us = COALESCE(MIN(rtt_min_us, excluded.rtt_min_us), rtt_min_us, excluded.rtt_min_us),
  rtt_max_us = COALESCE(MAX(rtt_max_us, excluded.rtt_max_us), rtt_max_us, excluded.rtt_max_us),
  rtt_median_us = CASE WHEN excluded.sent - excluded.failed > sent - failed
                       THEN COALESCE(excluded.rtt_median_us, rtt_median_us)
                       ELSE COALESCE(rtt_median_us, excluded.rtt_median_us) END
)sql";

const char* const kWhereColumnsSql = R"sql(
ALTER TABLE outages ADD COLUMN where_kind TEXT;
ALTER TABLE outages ADD COLUMN gateway TEXT;
ALTER TABLE outages ADD COLUMN gateway_probes INTEGER;
ALTER TABLE outages ADD COLUMN gateway_answered INTEGER;
ALTER TABLE outages ADD COLUMN provider_hop TEXT;
ALTER TABLE outages ADD COLUMN provider_probes INTEGER;
ALTER TABLE outages ADD COLUMN provider_answered INTEGER;
ALTER TABLE outages ADD COLUMN link_down INTEGER;
)sql";

const char* const kDegradedTableSql = R"sql(
CREATE TABLE degraded (
  id INTEGER PRIMARY KEY,
  run_id INTEGER NOT NULL REFERENCES runs(id),
  began_ms INTEGER NOT NULL,
  ended_ms INTEGER NOT NULL,
  kind TEXT NOT NULL,
  sent INTEGER NOT NULL,
  failed INTEGER NOT NULL,
  loss_pct REAL NOT NULL,
  rtt_median_us INTEGER,
  rtt_p95_us INTEGER,
  worst_loss_pct REAL NOT NULL,
  worst_median_us INTEGER,
  where_kind TEXT,
  gateway TEXT,
  gateway_probes INTEGER,
  gateway_answered INTEGER,
  provider_hop TEXT,
  provider_probes INTEGER,
  provider_answered INTEGER,
  link_down INTEGER
);
CREATE INDEX degraded_run ON degraded(run_id, began_ms);
)sql";

namespace {

// Version 4 also finds outages and gaps by run: the graph reads them run by
// run, and by time alone each run's read passed over every older outage (a
// year's All read 53 runs times 8,760 outages).
int AddHoursAndRunIndexes(sqlite3* db) {
  const int code = ExecuteSql(db,
                              "CREATE INDEX outages_run ON outages(run_id, started_ms);"
                              "CREATE INDEX gaps_run ON gaps(run_id, began_ms);");
  return code == SQLITE_OK ? RollUpAllHours(db) : code;
}

int AddDegradedTable(sqlite3* db) { return ExecuteSql(db, kDegradedTableSql); }

// Step n makes version n + 1 from version n: its SQL, then what code does
// with the rows. A later version appends its step here (ALTER TABLE, CREATE
// INDEX, ...) and raises kHistorySchemaVersion.
struct UpgradeStep {
  const char* sql;
  int (*fill)(sqlite3* db);  // nullptr: nothing to fill
};
const UpgradeStep kUpgradeSteps[] = {
    {kHistorySchemaV1, nullptr},                     // 0 -> 1
    {kMinutesTableSql, RollUpAllMinutesOfVersion2},  // 1 -> 2: a row per run and minute
    {kMinutePairsColumnSql, RollUpAllMinutes},       // 2 -> 3: each minute's round trips
    {kHoursTableSql, AddHoursAndRunIndexes},         // 3 -> 4: a row per run and hour
    // 4 -> 5: where each outage's path broke (NULL for those recorded
    // before: not probed), then the degraded spells' table.
    {kWhereColumnsSql, AddDegradedTable},
};
static_assert(std::size(kUpgradeSteps) == kHistorySchemaVersion);

}  // namespace

int ReadHistoryVersion(sqlite3* db, int* code) {
  int result = SQLITE_OK;
  const std::optional<std::int64_t> version = QueryInt(db, "PRAGMA user_version", &result);
  if (code) *code = result;
  return version ? static_cast<int>(*version) : -1;
}

bool UpgradeHistorySchema(sqlite3* db, QString* error, int* code, int target) {
  target = std::clamp(target, 0, kHistorySchemaVersion);
  auto fail = [&](const QString& text, int failure) {
    if (error) *error = text;
    if (code) *code = failure;
    ExecuteSql(db, "ROLLBACK");
    return false;
  };
  // Up to date (the usual case): no write lock is taken, so a file that
  // another program holds opens all the same.
  int current = SQLITE_OK;
  const int version = ReadHistoryVersion(db, &current);
  if (version == target) return true;
  if (version < 0) {
    if (error) *error = SqliteError(db);
    if (code) *code = current;
    return false;
  }
  for (;;) {
    int result = ExecuteSql(db, "BEGIN IMMEDIATE");
    if (result != SQLITE_OK) return fail(SqliteError(db), result);
    const int version = ReadHistoryVersion(db, &result);
    if (version < 0) return fail(SqliteError(db), result);
    if (version == target || (version > target && version <= kHistorySchemaVersion)) {
      ExecuteSql(db, "COMMIT");
      return true;
    }
    if (version > kHistorySchemaVersion)
      return fail(QStringLiteral("the file was written by a newer Halvex (schema version %1; "
                                 "this one knows %2) and is left unchanged")
                      .arg(version)
                      .arg(kHistorySchemaVersion),
                  SQLITE_OK);
    const UpgradeStep& step = kUpgradeSteps[version];
    result = ExecuteSql(db, step.sql);
    if (result == SQLITE_OK && step.fill) result = step.fill(db);
    if (result != SQLITE_OK) return fail(SqliteError(db), result);
    const QByteArray setVersion = "PRAGMA user_version = " + QByteArray::number(version + 1);
    result = ExecuteSql(db, setVersion.constData());
    if (result == SQLITE_OK) result = ExecuteSql(db, "COMMIT");
    if (result != SQLITE_OK) return fail(SqliteError(db), result);
  }
}

}  // namespace halvex
