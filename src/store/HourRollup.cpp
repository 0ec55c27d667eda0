#include "store/HourRollup.h"

#include <algorithm>
#include <optional>

namespace halvex {

const char* const kHoursTableSql = R"sql(
CREATE TABLE hours (
  run_id INTEGER NOT NULL REFERENCES runs(id),
  start_s INTEGER NOT NULL,
  sent INTEGER NOT NULL,
  failed INTEGER NOT NULL,
  rtt_min_us INTEGER, rtt_median_us INTEGER, rtt_max_us INTEGER,
  PRIMARY KEY (run_id, start_s)
) WITHOUT ROWID;
)sql";

namespace {
constexpr std::int64_t kHour = 3600;
constexpr char kPutSql[] = R"sql(
  INSERT OR REPLACE INTO hours (run_id, start_s, sent, failed, rtt_min_us, rtt_median_us,
                                rtt_max_us)
  VALUES (?, ?, ?, ?, ?, ?, ?))sql";

// The smallest median at which the running answers, in order of median,
// reach half of them: the minutes' own rule.
std::optional<std::int64_t> Median(MinuteFigures& figures) {
  auto& medians = figures.medians;
  std::sort(medians.begin(), medians.end());
  std::int64_t total = 0, seen = 0;
  for (const auto& [value, weight] : medians) total += weight;
  for (const auto& [value, weight] : medians) {
    seen += weight;
    if (2 * seen >= total) return value;
  }
  return std::nullopt;
}

int PutHour(SqliteStatement& put, std::int64_t runId, std::int64_t hour, MinuteFigures& figures) {
  const std::optional<std::int64_t> median = Median(figures);
  put.Bind(1, runId);
  put.Bind(2, hour);
  put.Bind(3, figures.sent);
  put.Bind(4, figures.failed);
  put.Bind(5, figures.minUs);
  put.Bind(6, median);
  put.Bind(7, figures.maxUs);
  const int code = put.Run();
  return code == SQLITE_DONE ? SQLITE_OK : code;
}

}  // namespace

std::int64_t HourOf(std::int64_t second) { return second - ((second % kHour) + kHour) % kHour; }

// Along the minutes' primary key, an hour's rows one after the other.
int RollUpAllHours(sqlite3* db) {
  SqliteStatement rows(db, R"sql(
    SELECT run_id, start_s, sent, failed, rtt_min_us, rtt_median_us, rtt_max_us FROM minutes
    ORDER BY run_id, start_s)sql");
  SqliteStatement put(db, kPutSql);
  MinuteFigures figures;
  std::int64_t runId = 0, hour = 0;
  int code;
  while ((code = rows.Step()) == SQLITE_ROW) {
    const std::int64_t rowRun = rows.Int(0), rowHour = HourOf(rows.Int(1));
    if (figures.rows > 0 && (rowRun != runId || rowHour != hour)) {
      if (const int failure = PutHour(put, runId, hour, figures); failure != SQLITE_OK)
        return failure;
      figures.Clear();
    }
    runId = rowRun;
    hour = rowHour;
    figures.Add(rows.Int(2), rows.Int(3), rows.OptionalInt(4), rows.OptionalInt(5),
                rows.OptionalInt(6));
  }
  if (code != SQLITE_DONE) return code;
  return figures.rows > 0 ? PutHour(put, runId, hour, figures) : SQLITE_OK;
}

HourRollUp::HourRollUp(sqlite3* db)
    : rows_(db, R"sql(
        SELECT sent, failed, rtt_min_us, rtt_median_us, rtt_max_us FROM minutes
        WHERE run_id = ?1 AND start_s >= ?2 AND start_s < ?2 + 3600)sql"),
      put_(db, kPutSql) {}

int HourRollUp::Run(std::int64_t runId, std::int64_t second) {
  const std::int64_t hour = HourOf(second);
  rows_.Bind(1, runId);
  rows_.Bind(2, hour);
  figures_.Clear();
  int code;
  while ((code = rows_.Step()) == SQLITE_ROW)
    figures_.Add(rows_.Int(0), rows_.Int(1), rows_.OptionalInt(2), rows_.OptionalInt(3),
                 rows_.OptionalInt(4));
  rows_.Reset();
  if (code != SQLITE_DONE) return code;
  if (figures_.rows == 0) return SQLITE_OK;
  return PutHour(put_, runId, hour, figures_);
}

}  // namespace halvex
