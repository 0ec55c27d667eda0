#include "store/MinuteRollup.h"

#include <QByteArray>
#include <algorithm>

namespace halvex {

const char* const kMinutesTableSql = R"sql(
CREATE TABLE minutes (
  run_id INTEGER NOT NULL REFERENCES runs(id),
  start_s INTEGER NOT NULL,
  sent INTEGER NOT NULL,
  failed INTEGER NOT NULL,
  rtt_min_us INTEGER, rtt_median_us INTEGER, rtt_max_us INTEGER,
  PRIMARY KEY (run_id, start_s)
) WITHOUT ROWID;
)sql";

namespace {

// The minutes of the sample rows that `where` picks. The median: the
// smallest of the seconds' medians at which the running sum of answered
// echoes, in order of median, reaches half of them.
QByteArray RollUpSql(const char* where) {
  return QByteArray(R"sql(
INSERT OR REPLACE INTO minutes (run_id, start_s, sent, failed, rtt_min_us, rtt_median_us, rtt_max_us)
WITH picked AS (
  SELECT run_id, start_s - ((start_s % 60) + 60) % 60 AS minute, sent, failed,
         rtt_min_us, rtt_median_us, rtt_max_us
  FROM samples WHERE )sql") +
         where + R"sql(),
ranked AS (
  SELECT run_id, minute, rtt_median_us AS median,
         SUM(sent - failed) OVER (PARTITION BY run_id, minute ORDER BY rtt_median_us, sent - failed
                                  ROWS UNBOUNDED PRECEDING) AS seen,
         SUM(sent - failed) OVER (PARTITION BY run_id, minute) AS total
  FROM picked WHERE rtt_median_us IS NOT NULL),
middle AS (
  SELECT run_id, minute, MIN(median) AS median FROM ranked WHERE 2 * seen >= total
  GROUP BY run_id, minute)
SELECT p.run_id, p.minute, SUM(p.sent), SUM(p.failed), MIN(p.rtt_min_us), m.median,
       MAX(p.rtt_max_us)
FROM picked AS p LEFT JOIN middle AS m ON m.run_id = p.run_id AND m.minute = p.minute
GROUP BY p.run_id, p.minute)sql";
}

std::int64_t MinuteOf(std::int64_t second) { return second - ((second % 60) + 60) % 60; }

}  // namespace

int RollUpAllMinutes(sqlite3* db) {
  const QByteArray sql = RollUpSql("1");
  return ExecuteSql(db, sql.constData());
}

// One minute is worked out here rather than by the statement above: the
// writer does it once a second, and SQLite's window over a minute's rows
// cost some 100 us each time; the rule is the same.
MinuteRollUp::MinuteRollUp(sqlite3* db)
    : rows_(db, R"sql(
        SELECT sent, failed, rtt_min_us, rtt_median_us, rtt_max_us FROM samples
        WHERE run_id = ?1 AND start_s >= ?2 AND start_s < ?2 + 60)sql"),
      put_(db, R"sql(
        INSERT OR REPLACE INTO minutes
          (run_id, start_s, sent, failed, rtt_min_us, rtt_median_us, rtt_max_us)
        VALUES (?, ?, ?, ?, ?, ?, ?))sql") {}

int MinuteRollUp::Run(std::int64_t runId, std::int64_t second) {
  const std::int64_t minute = MinuteOf(second);
  rows_.Bind(1, runId);
  rows_.Bind(2, minute);
  std::int64_t sent = 0, failed = 0, count = 0;
  std::optional<std::int64_t> minUs, maxUs;
  medians_.clear();
  int code;
  while ((code = rows_.Step()) == SQLITE_ROW) {
    ++count;
    const std::int64_t rowSent = rows_.Int(0), rowFailed = rows_.Int(1);
    sent += rowSent;
    failed += rowFailed;
    if (const auto v = rows_.OptionalInt(2)) minUs = minUs ? std::min(*minUs, *v) : *v;
    if (const auto v = rows_.OptionalInt(3)) medians_.emplace_back(*v, rowSent - rowFailed);
    if (const auto v = rows_.OptionalInt(4)) maxUs = maxUs ? std::max(*maxUs, *v) : *v;
  }
  rows_.Reset();
  if (code != SQLITE_DONE) return code;
  if (count == 0) return SQLITE_OK;
  // The smallest median at which the running answers, in order of median,
  // reach half of them.
  std::optional<std::int64_t> median;
  std::sort(medians_.begin(), medians_.end());
  std::int64_t total = 0, seen = 0;
  for (const auto& [value, weight] : medians_) total += weight;
  for (const auto& [value, weight] : medians_) {
    seen += weight;
    if (2 * seen >= total) {
      median = value;
      break;
    }
  }
  put_.Bind(1, runId);
  put_.Bind(2, minute);
  put_.Bind(3, sent);
  put_.Bind(4, failed);
  put_.Bind(5, minUs);
  put_.Bind(6, median);
  put_.Bind(7, maxUs);
  code = put_.Run();
  return code == SQLITE_DONE ? SQLITE_OK : code;
}

int RollUpMinute(sqlite3* db, std::int64_t runId, std::int64_t second) {
  return MinuteRollUp(db).Run(runId, second);
}

}  // namespace halvex
