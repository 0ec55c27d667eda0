#pragma once
// The minutes table: per run and whole minute, what its sample rows hold
// together, so that a graph of days or weeks reads a row a minute instead of
// one a second. Sums of sent and failed, the lowest minimum, the highest
// maximum, and as the median the seconds' medians weighted by their answered
// echoes, as folding reckons it. SQLite works every row out from the
// samples table; the writer refreshes a minute each time it writes into it.

#include <sqlite3.h>

#include <cstdint>

namespace halvex {

// The table, made by the upgrade to version 2.
extern const char* const kMinutesTableSql;

// Works out every minute again from the samples table (the upgrade, and
// tools that fill a file row by row). SQLITE_OK or the error.
int RollUpAllMinutes(sqlite3* db);

// Works out the minute of `run` holding `second` again. SQLITE_OK or the error.
int RollUpMinute(sqlite3* db, std::int64_t runId, std::int64_t second);

}  // namespace halvex
