#include "store/MinuteRollup.h"

#include <QByteArray>

#include "store/SqliteStatement.h"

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

}  // namespace

int RollUpAllMinutes(sqlite3* db) {
  const QByteArray sql = RollUpSql("1");
  return ExecuteSql(db, sql.constData());
}

int RollUpMinute(sqlite3* db, std::int64_t runId, std::int64_t second) {
  static const QByteArray sql = RollUpSql("run_id = ?1 AND start_s >= ?2 AND start_s < ?2 + 60");
  SqliteStatement s(db, sql.constData());
  s.Bind(1, runId);
  s.Bind(2, second - ((second % 60) + 60) % 60);
  const int code = s.Run();
  return code == SQLITE_DONE ? SQLITE_OK : code;
}

}  // namespace halvex
