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

// Works out every minute again from the samples table (the upgrade, and
// tools that fill a file row by row). SQLITE_OK or the error.
int RollUpAllMinutes(sqlite3* db);

// Works out one minute again, its statements kept for the next (a writer's).
class MinuteRollUp {
 public:
  explicit MinuteRollUp(sqlite3* db);
  // The minute of `runId` holding `second`. SQLITE_OK or the error.
  int Run(std::int64_t runId, std::int64_t second);

 private:
  SqliteStatement rows_, put_;
  std::vector<std::pair<std::int64_t, std::int64_t>> medians_;  // median, answered echoes
};

// The same once. SQLITE_OK or the error.
int RollUpMinute(sqlite3* db, std::int64_t runId, std::int64_t second);

}  // namespace halvex
