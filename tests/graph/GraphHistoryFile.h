#pragma once
// A history built in memory written into a real history file through the
// store's own schema, its minutes (and coarser rows) worked out as a tool
// that fills the samples itself does.

#include <gtest/gtest.h>

#include <QString>

#include "store/HistoryData.h"
#include "store/HistoryDatabase.h"
#include "store/HistorySchema.h"
#include "store/HourRollup.h"
#include "store/MinuteRollup.h"
#include "store/SqliteStatement.h"

namespace halvex::test {

// Writes `span`'s runs, samples, outages and gaps, works out the minutes
// and the hours, then runs `more` (SQL) in the same transaction.
inline void WriteHistoryFile(const QString& path, const HistorySpan& span, const char* more = "") {
  HistoryDatabase db;
  ASSERT_TRUE(db.Open(path, 1000, QDateTime::fromSecsSinceEpoch(0)).opened);
  sqlite3* h = db.Handle();
  ASSERT_EQ(ExecuteSql(h, "BEGIN"), SQLITE_OK);
  for (const HistoryRun& run : span.runs) {
    SqliteStatement s(h, R"sql(
      INSERT INTO runs (id, host, address, names_resolved, timeout_ms, interval_ms, payload_bytes,
                        payload_kind, payload_byte, log_path, started_ms, stopped_ms, last_seen_ms)
      VALUES (?, ?, 'a', 0, 1, 1, 1, 'sequence', 0, '', ?, ?, ?))sql");
    s.Bind(1, run.id);
    s.Bind(2, run.host);
    s.Bind(3, run.startedMs);
    s.Bind(4, run.stopRecorded ? std::optional<std::int64_t>(run.stoppedMs) : std::nullopt);
    s.Bind(5, run.stoppedMs);
    ASSERT_EQ(s.Run(), SQLITE_DONE);
  }
  SqliteStatement add(h, kUpsertSampleSql);
  for (const HistorySample& x : span.samples) {
    add.Bind(1, x.runId);
    add.Bind(2, x.startS);
    add.Bind(3, std::int64_t(x.spanS));
    add.Bind(4, std::int64_t(x.sent));
    add.Bind(5, std::int64_t(x.failed));
    add.Bind(6, x.rttMinUs);
    add.Bind(7, x.rttMedianUs);
    add.Bind(8, x.rttMaxUs);
    ASSERT_EQ(add.Run(), SQLITE_DONE);
  }
  for (const HistoryOutage& o : span.outages) {
    SqliteStatement s(h, R"sql(
      INSERT INTO outages (run_id, started_ms, ended_ms, end_kind, failed, status, status_text)
      VALUES (?, ?, ?, ?, ?, ?, ?))sql");
    s.Bind(1, o.runId);
    s.Bind(2, o.startedMs);
    s.Bind(3, o.endedMs);
    s.Bind(4, o.endKind);
    s.Bind(5, std::int64_t(o.failed));
    s.Bind(6, std::int64_t(o.status));
    s.Bind(7, o.statusText);
    ASSERT_EQ(s.Run(), SQLITE_DONE);
  }
  for (const HistoryGap& g : span.gaps) {
    SqliteStatement s(h, "INSERT INTO gaps (run_id, kind, began_ms, ended_ms) VALUES (?, ?, ?, ?)");
    s.Bind(1, g.runId);
    s.Bind(2, g.kind);
    s.Bind(3, g.beganMs);
    s.Bind(4, g.endedMs);
    ASSERT_EQ(s.Run(), SQLITE_DONE);
  }
  ASSERT_EQ(RollUpAllMinutes(h), SQLITE_OK);
  ASSERT_EQ(RollUpAllHours(h), SQLITE_OK);
  ASSERT_EQ(ExecuteSql(h, more), SQLITE_OK);
  ASSERT_EQ(ExecuteSql(h, "COMMIT"), SQLITE_OK);
}

}  // namespace halvex::test
