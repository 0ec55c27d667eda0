#include "store/SampleFolding.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "store/HistorySchema.h"
#include "store/MinuteRollup.h"
#include "store/SqliteStatement.h"

namespace halvex {

namespace {

constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kChunk = 3600;

std::int64_t FloorTo(std::int64_t value, std::int64_t step) {
  const std::int64_t q = value / step;
  return (q * step > value ? q - 1 : q) * step;
}

struct Second {
  std::int64_t runId, startS, sent, failed;
  std::optional<std::int64_t> minUs, medianUs, maxUs;
};

struct Minute {
  std::int64_t runId = 0, startS = 0, sent = 0, failed = 0;
  std::optional<std::int64_t> minUs, medianUs, maxUs;
  std::vector<std::pair<std::int64_t, std::int64_t>> medians;  // median, answered echoes
};

// The median of the seconds' medians, each counted as often as it had answers.
std::optional<std::int64_t> WeightedMedian(std::vector<std::pair<std::int64_t, std::int64_t>>& v) {
  std::int64_t total = 0;
  for (const auto& [median, weight] : v) total += weight;
  if (v.empty()) return std::nullopt;
  if (total <= 0) return v.front().first;
  std::sort(v.begin(), v.end());
  std::int64_t seen = 0;
  for (const auto& [median, weight] : v) {
    seen += weight;
    if (2 * seen >= total) return median;
  }
  return v.back().first;
}

FoldStep Failed(sqlite3* db, int code) {
  FoldStep step;
  step.ok = false;
  step.code = code;
  step.error = SqliteError(db);
  if (sqlite3_get_autocommit(db) == 0) ExecuteSql(db, "ROLLBACK");
  return step;
}

}  // namespace

std::int64_t FoldCutoff(std::int64_t nowS) { return FloorTo(nowS - kFoldAfterSeconds, kMinute); }

FoldStep FoldOldestHour(sqlite3* db, std::int64_t cutoffS, std::int64_t* fromS) {
  int code = ExecuteSql(db, "BEGIN IMMEDIATE");
  if (code != SQLITE_OK) return Failed(db, code);

  std::optional<std::int64_t> oldest;
  {
    SqliteStatement s(db,
                      "SELECT MIN(start_s) FROM samples "
                      "WHERE span_s = 1 AND start_s >= ? AND start_s < ?");
    s.Bind(1, *fromS);
    s.Bind(2, cutoffS);
    code = s.Step();
    if (code != SQLITE_ROW) return Failed(db, code);
    oldest = s.OptionalInt(0);
  }
  if (!oldest) {
    ExecuteSql(db, "COMMIT");
    *fromS = std::max(*fromS, cutoffS);
    FoldStep done;
    done.finished = true;
    return done;
  }
  const std::int64_t begin = FloorTo(*oldest, kMinute);
  const std::int64_t end = std::min(cutoffS, begin + kChunk);

  std::vector<Minute> minutes;
  {
    SqliteStatement s(db, R"sql(
      SELECT run_id, start_s, sent, failed, rtt_min_us, rtt_median_us, rtt_max_us FROM samples
      WHERE span_s = 1 AND start_s >= ? AND start_s < ? ORDER BY run_id, start_s)sql");
    s.Bind(1, begin);
    s.Bind(2, end);
    while ((code = s.Step()) == SQLITE_ROW) {
      const Second sec{s.Int(0),         s.Int(1),         s.Int(2),        s.Int(3),
                       s.OptionalInt(4), s.OptionalInt(5), s.OptionalInt(6)};
      const std::int64_t minute = FloorTo(sec.startS, kMinute);
      if (minutes.empty() || minutes.back().runId != sec.runId || minutes.back().startS != minute) {
        minutes.push_back(Minute{});
        minutes.back().runId = sec.runId;
        minutes.back().startS = minute;
      }
      Minute& m = minutes.back();
      m.sent += sec.sent;
      m.failed += sec.failed;
      if (sec.minUs) m.minUs = m.minUs ? std::min(*m.minUs, *sec.minUs) : *sec.minUs;
      if (sec.maxUs) m.maxUs = m.maxUs ? std::max(*m.maxUs, *sec.maxUs) : *sec.maxUs;
      if (sec.medianUs) m.medians.emplace_back(*sec.medianUs, sec.sent - sec.failed);
    }
    if (code != SQLITE_DONE) return Failed(db, code);
  }
  {
    SqliteStatement s(db, "DELETE FROM samples WHERE span_s = 1 AND start_s >= ? AND start_s < ?");
    s.Bind(1, begin);
    s.Bind(2, end);
    code = s.Run();
    if (code != SQLITE_DONE) return Failed(db, code);
  }
  {
    SqliteStatement s(db, kUpsertSampleSql);
    MinuteRollUp rollUp(db);
    for (Minute& m : minutes) {
      s.Bind(1, m.runId);
      s.Bind(2, m.startS);
      s.Bind(3, kMinute);
      s.Bind(4, m.sent);
      s.Bind(5, m.failed);
      s.Bind(6, m.minUs);
      s.Bind(7, WeightedMedian(m.medians));
      s.Bind(8, m.maxUs);
      code = s.Run();
      if (code != SQLITE_DONE) return Failed(db, code);
      // The folded row holds what its seconds held; the minute is worked
      // out again all the same, so the two tables never disagree.
      code = rollUp.Run(m.runId, m.startS);
      if (code != SQLITE_OK) return Failed(db, code);
    }
  }
  code = ExecuteSql(db, "COMMIT");
  if (code != SQLITE_OK) return Failed(db, code);
  *fromS = end;
  FoldStep step;
  step.finished = end >= cutoffS;
  return step;
}

FoldStep FoldAll(sqlite3* db, std::int64_t cutoffS) {
  std::int64_t from = 0;
  FoldStep step;
  do step = FoldOldestHour(db, cutoffS, &from);
  while (step.ok && !step.finished);
  return step;
}

}  // namespace halvex
