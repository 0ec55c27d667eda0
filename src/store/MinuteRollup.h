#pragma once
// The minutes table: per run and whole minute, what its sample rows hold
// together, so that a graph of days or weeks reads a row a minute instead of
// one a second. Sums of sent and failed, the lowest minimum, the highest
// maximum, and as the median the seconds' medians weighted by their answered
// echoes, as folding reckons it. Worked out from the samples table: all of
// it in SQL, or one minute each time the writer writes into it.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "store/SqliteStatement.h"

namespace halvex {

// The table, made by the upgrade to version 2.
extern const char* const kMinutesTableSql;
// Its column median_pairs, added by the upgrade to version 3, which then
// works every minute out again (RollUpAllMinutes). A row without it (NULL,
// or damaged) is read from its seconds instead.
extern const char* const kMinutePairsColumnSql;

// Works out every minute again from the samples table, as version 2 did:
// without median_pairs, all in SQL (the upgrade to version 2).
int RollUpAllMinutesOfVersion2(sqlite3* db);

// Works out every minute again from the samples table, median_pairs too
// (tools that fill a file row by row). SQLITE_OK or the error.
int RollUpAllMinutes(sqlite3* db);

// What one minute's sample rows add up to.
struct MinuteFigures {
  std::int64_t rows = 0, sent = 0, failed = 0;
  std::optional<std::int64_t> minUs, maxUs;
  std::vector<std::pair<std::int64_t, std::int64_t>> medians;  // median, answered echoes

  void Clear();
  void Add(std::int64_t rowSent, std::int64_t rowFailed, std::optional<std::int64_t> rowMinUs,
           std::optional<std::int64_t> rowMedianUs, std::optional<std::int64_t> rowMaxUs);
};

// The seconds' medians weighted by their answered echoes: the smallest
// median at which the running answers, in order of median, reach half of
// them (so of two that split the answers evenly, the lower). Sorts
// `medians`; absent when there are none.
std::optional<std::int64_t> SecondsWeightedMedian(
    std::vector<std::pair<std::int64_t, std::int64_t>>& medians);

// Works out one minute again, its statements kept for the next (a writer's).
class MinuteRollUp {
 public:
  explicit MinuteRollUp(sqlite3* db);
  // The minute of `runId` holding `second`. SQLITE_OK or the error.
  int Run(std::int64_t runId, std::int64_t second);
  // Writes the row of `minute` (a whole minute) from `figures`, whose
  // medians it sorts. SQLITE_OK or the error.
  int Put(std::int64_t runId, std::int64_t minute, MinuteFigures& figures);

 private:
  SqliteStatement rows_, put_;
  MinuteFigures figures_;
};

// The same once. SQLITE_OK or the error.
int RollUpMinute(sqlite3* db, std::int64_t runId, std::int64_t second);

}  // namespace halvex
