#include "store/MinuteRollup.h"

#include <QByteArray>
#include <algorithm>

#include "store/MinutePairs.h"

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

const char* const kMinutePairsColumnSql = "ALTER TABLE minutes ADD COLUMN median_pairs BLOB;";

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

int RollUpAllMinutesOfVersion2(sqlite3* db) {
  const QByteArray sql = RollUpSql("1");
  return ExecuteSql(db, sql.constData());
}

void MinuteFigures::Clear() {
  rows = sent = failed = 0;
  minUs = maxUs = std::nullopt;
  medians.clear();
}

void MinuteFigures::Add(std::int64_t rowSent, std::int64_t rowFailed,
                        std::optional<std::int64_t> rowMinUs,
                        std::optional<std::int64_t> rowMedianUs,
                        std::optional<std::int64_t> rowMaxUs) {
  ++rows;
  sent += rowSent;
  failed += rowFailed;
  if (rowMinUs) minUs = minUs ? std::min(*minUs, *rowMinUs) : *rowMinUs;
  if (rowMedianUs) medians.emplace_back(*rowMedianUs, rowSent - rowFailed);
  if (rowMaxUs) maxUs = maxUs ? std::max(*maxUs, *rowMaxUs) : *rowMaxUs;
}

// Along the primary key, a minute's rows one after the other: no sort, and
// one pass over the table (a year's file in some seconds).
int RollUpAllMinutes(sqlite3* db) {
  SqliteStatement rows(db, R"sql(
    SELECT run_id, start_s, sent, failed, rtt_min_us, rtt_median_us, rtt_max_us FROM samples
    ORDER BY run_id, start_s)sql");
  MinuteRollUp put(db);
  MinuteFigures figures;
  std::int64_t runId = 0, minute = 0;
  int code;
  while ((code = rows.Step()) == SQLITE_ROW) {
    const std::int64_t rowRun = rows.Int(0), rowMinute = MinuteOf(rows.Int(1));
    if (figures.rows > 0 && (rowRun != runId || rowMinute != minute)) {
      if (const int failure = put.Put(runId, minute, figures); failure != SQLITE_OK) return failure;
      figures.Clear();
    }
    runId = rowRun;
    minute = rowMinute;
    figures.Add(rows.Int(2), rows.Int(3), rows.OptionalInt(4), rows.OptionalInt(5),
                rows.OptionalInt(6));
  }
  if (code != SQLITE_DONE) return code;
  return figures.rows > 0 ? put.Put(runId, minute, figures) : SQLITE_OK;
}

// One minute is worked out here rather than by version 2's statement: the
// writer does it once a second, and SQLite's window over a minute's rows
// cost some 100 us each time; the rule is the same.
MinuteRollUp::MinuteRollUp(sqlite3* db)
    : rows_(db, R"sql(
        SELECT sent, failed, rtt_min_us, rtt_median_us, rtt_max_us FROM samples
        WHERE run_id = ?1 AND start_s >= ?2 AND start_s < ?2 + 60)sql"),
      put_(db, R"sql(
        INSERT OR REPLACE INTO minutes
          (run_id, start_s, sent, failed, rtt_min_us, rtt_median_us, rtt_max_us, median_pairs)
        VALUES (?, ?, ?, ?, ?, ?, ?, ?))sql") {}

int MinuteRollUp::Run(std::int64_t runId, std::int64_t second) {
  const std::int64_t minute = MinuteOf(second);
  rows_.Bind(1, runId);
  rows_.Bind(2, minute);
  figures_.Clear();
  int code;
  while ((code = rows_.Step()) == SQLITE_ROW)
    figures_.Add(rows_.Int(0), rows_.Int(1), rows_.OptionalInt(2), rows_.OptionalInt(3),
                 rows_.OptionalInt(4));
  rows_.Reset();
  if (code != SQLITE_DONE) return code;
  if (figures_.rows == 0) return SQLITE_OK;
  return Put(runId, minute, figures_);
}

std::optional<std::int64_t> SecondsWeightedMedian(
    std::vector<std::pair<std::int64_t, std::int64_t>>& medians) {
  std::sort(medians.begin(), medians.end());
  std::int64_t total = 0, seen = 0;
  for (const auto& [value, weight] : medians) total += weight;
  for (const auto& [value, weight] : medians) {
    seen += weight;
    if (2 * seen >= total) return value;
  }
  return std::nullopt;
}

int MinuteRollUp::Put(std::int64_t runId, std::int64_t minute, MinuteFigures& figures) {
  const std::optional<std::int64_t> median = SecondsWeightedMedian(figures.medians);
  // In order of median (SecondsWeightedMedian sorted them): the differences the
  // BLOB keeps are small.
  const QByteArray pairs = EncodeMinutePairs(figures.medians);
  put_.Bind(1, runId);
  put_.Bind(2, minute);
  put_.Bind(3, figures.sent);
  put_.Bind(4, figures.failed);
  put_.Bind(5, figures.minUs);
  put_.Bind(6, median);
  put_.Bind(7, figures.maxUs);
  put_.BindBlob(8, pairs);
  const int code = put_.Run();
  return code == SQLITE_DONE ? SQLITE_OK : code;
}

int RollUpMinute(sqlite3* db, std::int64_t runId, std::int64_t second) {
  return MinuteRollUp(db).Run(runId, second);
}

}  // namespace halvex
