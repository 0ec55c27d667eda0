#pragma once
// Old detail folds: per-second rows older than 31 days become per-minute
// rows (span_s = 60) with the same columns: sums of sent and failed, the
// lowest minimum, the highest maximum, and for the median the median of the
// seconds' medians weighted by their answered echoes. Done an hour of
// seconds at a time, each hour one short transaction, so another writer
// never waits long.

#include <sqlite3.h>

#include <QString>
#include <cstdint>

namespace halvex {

inline constexpr std::int64_t kFoldAfterSeconds = 31 * 86400;

// The first second that stays unfolded at `nowS`: 31 days back, on a whole minute.
std::int64_t FoldCutoff(std::int64_t nowS);

struct FoldStep {
  bool ok = true;
  bool finished = false;  // no per-second row is left before the cutoff
  int code = SQLITE_OK;
  QString error;
};

// Folds the oldest hour of per-second rows at or after `*fromS` and before
// `cutoffS` (a whole minute), and moves `*fromS` past it. Everything before
// `*fromS` is known to be folded, which spares a search of the folded years.
FoldStep FoldOldestHour(sqlite3* db, std::int64_t cutoffS, std::int64_t* fromS);

// Folds everything before `cutoffS` (tests and tools).
FoldStep FoldAll(sqlite3* db, std::int64_t cutoffS);

}  // namespace halvex
