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

struct Minute {
  std::int64_t runId = 0, startS = 0;
  MinuteFigures figures;
};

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
      const std::int64_t runId = s.Int(0), minute = FloorTo(s.Int(1), kMinute);
      if (minutes.empty() || minutes.back().runId != runId || minutes.back().startS != minute) {
        minutes.push_back(Minute{});
        minutes.back().runId = runId;
        minutes.back().startS = minute;
      }
      minutes.back().figures.Add(s.Int(2), s.Int(3), s.OptionalInt(4), s.OptionalInt(5),
                                 s.OptionalInt(6));
    }
    if (code != SQLITE_DONE) return Failed(db, code);
  }
  // A minute folded before that got seconds again (its run's clock set back
  // that far) is merged into its folded row; its minutes row is then worked
  // out from what the samples table holds.
  std::vector<std::pair<std::int64_t, std::int64_t>> foldedBefore;  // run, minute
  {
    SqliteStatement s(db,
                      "SELECT run_id, start_s FROM samples "
                      "WHERE span_s <> 1 AND start_s >= ? AND start_s < ?");
    s.Bind(1, begin);
    s.Bind(2, end);
    while ((code = s.Step()) == SQLITE_ROW) foldedBefore.emplace_back(s.Int(0), s.Int(1));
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
      MinuteFigures& f = m.figures;
      s.Bind(1, m.runId);
      s.Bind(2, m.startS);
      s.Bind(3, kMinute);
      s.Bind(4, f.sent);
      s.Bind(5, f.failed);
      s.Bind(6, f.minUs);
      s.Bind(7, SecondsWeightedMedian(f.medians));  // sorts them, as Put would
      s.Bind(8, f.maxUs);
      code = s.Run();
      if (code != SQLITE_DONE) return Failed(db, code);
      // The minutes row is written from the seconds, not from the folded
      // row: it keeps each second's (median, answered) pair, so a day's
      // percentiles are the same before and after its seconds are folded.
      const bool merged = std::find(foldedBefore.begin(), foldedBefore.end(),
                                    std::make_pair(m.runId, m.startS)) != foldedBefore.end();
      code = merged ? rollUp.Run(m.runId, m.startS) : rollUp.Put(m.runId, m.startS, f);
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
