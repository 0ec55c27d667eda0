#pragma once
// The hours table: per run and whole hour (UTC), what its minutes hold
// together, so that a graph of months or a year reads a row an hour instead
// of sixty. Sums of sent and failed, the lowest minimum, the highest
// maximum, and as the median the minutes' medians weighted by their answered
// echoes, as the minutes are reckoned from their seconds. Worked out from
// the minutes table: all of it (the upgrade to version 4, tools that fill a
// file row by row), or the hours a writer's batch touched.

#include <sqlite3.h>

#include <cstdint>

#include "store/MinuteRollup.h"
#include "store/SqliteStatement.h"

namespace halvex {

// The table, made by the upgrade to version 4.
extern const char* const kHoursTableSql;

// The whole hour holding `second` (a second may lie before 1970 in a test).
std::int64_t HourOf(std::int64_t second);

// Works out every hour again from the minutes table. SQLITE_OK or the error.
int RollUpAllHours(sqlite3* db);

// Works out one hour again from its minutes, its statements kept for the
// next (a writer's).
class HourRollUp {
 public:
  explicit HourRollUp(sqlite3* db);
  // The hour of `runId` holding `second`. SQLITE_OK or the error.
  int Run(std::int64_t runId, std::int64_t second);

 private:
  SqliteStatement rows_, put_;
  MinuteFigures figures_;
};

}  // namespace halvex
