#pragma once
// The history file's tables, versioned with PRAGMA user_version. Version 0
// is a file without them (new or empty); each later version is one step in
// code from the one before, so an older file is brought up to date where it
// is opened for writing. A file of a newer version is never changed.

#include <sqlite3.h>

#include <QString>

namespace halvex {

inline constexpr int kHistorySchemaVersion = 5;

// The SQL that makes version 1 from nothing (also shown in docs/history.md);
// version 2 adds the minutes table (MinuteRollup.h) and fills it; version 3
// adds its median_pairs column (MinutePairs.h); version 4 adds the hours
// table (HourRollup.h), fills it from the minutes, and indexes outages and
// gaps by run (outages_run, gaps_run); version 5 gives each outage where its
// path broke (kWhereColumnsSql) and adds the degraded table
// (kDegradedTableSql).
extern const char* const kHistorySchemaV1;

// Version 5: the outages' verdict columns and the degraded spells' table.
// The verdict columns are NULL for an outage whose path was not probed
// (every outage recorded before version 5 among them).
extern const char* const kWhereColumnsSql;
extern const char* const kDegradedTableSql;

// Adds one sample row, or merges it into the row of the same run and start
// (a second told twice, as after the clock was set back): sums, the lower
// minimum, the higher maximum, the median of the part with more answers.
// Binds: run_id, start_s, span_s, sent, failed, min, median, max.
extern const char* const kUpsertSampleSql;

// The file's PRAGMA user_version; -1 when it cannot be read (*code says why).
int ReadHistoryVersion(sqlite3* db, int* code = nullptr);

// Brings the file up to kHistorySchemaVersion, each step in a transaction of
// its own that first reads the version again (another program may have
// done the step meanwhile). False with *error when a step failed or the file
// is newer than this program; *code is the SQLite code of the failure.
// `target` below the current version stops there (a test making a file as an
// earlier Halvex made it).
bool UpgradeHistorySchema(sqlite3* db, QString* error, int* code = nullptr,
                          int target = kHistorySchemaVersion);

}  // namespace halvex
