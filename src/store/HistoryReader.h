#pragma once
// Reads the echo history back for the graph and the report. The file is
// opened read-only and never changed; it can be read while a run writes
// to it (WAL).

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <utility>

#include "store/HistoryData.h"

namespace halvex {

// $XDG_DATA_HOME/halvex/history.sqlite (~/.local/share/halvex/... when unset).
QString DefaultHistoryPath();

// Which sample rows a read returns.
enum class SampleRows {
  Every,    // the rows as stored: per second, and per minute where folded
  Minutes,  // one row per minute (span_s 60) from the minutes table, for a
            // view whose pixel column is a minute or wider; a file without
            // that table gives the rows as stored
  Hours,    // one row per hour (span_s 3600) from the hours table, for a view
            // whose pixel column is an hour or wider; a file without that
            // table gives minutes
  None,     // none: runs, outages, gaps and degraded spells only
};

struct HistoryReadOptions {
  SampleRows samples = SampleRows::Every;
  // Stretches [first, second) in ms to sum the echoes of, per host; each
  // sample row counts in the stretch holding its first second.
  QList<std::pair<std::int64_t, std::int64_t>> totalsMs;
};

struct HistoryReadResult {
  std::optional<HistorySpan> span;
  // Per host text, one entry per stretch of HistoryReadOptions::totalsMs.
  QMap<QString, QList<EchoTotals>> totals;
  QString error;  // why nothing could be read ("No history recorded yet: <path>", damaged, newer)
  int schemaVersion = 0;  // the file's schema version (PRAGMA user_version), when read
};

// Everything of `host` (exact text; empty = every host) touching [fromMs, toMs).
HistoryReadResult ReadHistorySpan(const QString& databasePath, const QString& host,
                                  std::int64_t fromMs, std::int64_t toMs,
                                  const HistoryReadOptions& options = {});

// The host's usual round trip, to judge a run's latency against: the median
// of its answered echoes in the 24 hours before `beforeMs`, once they stand
// for at least 10 minutes of watching. Reckoned as the report reckons a
// day: each second's median weighted by its answered echoes (of two medians
// that split the answers evenly, the lower), a folded minute by its
// seconds' pairs (MinutePairs.h). A row counts when all of it lies in those
// 24 hours. Each second with an answered echo stands for a second of
// watching, or for the run's interval when its echoes go further apart.
inline constexpr std::int64_t kUsualSpanMs = 86'400'000;
inline constexpr std::int64_t kUsualLeastMs = 600'000;

struct UsualRoundTrip {
  std::optional<std::int64_t> medianUs;  // absent: too little watching, or nothing read
  std::int64_t answeredMs = 0;           // the watching its answered echoes stand for
  QString error;                         // why the file could not be read
};

UsualRoundTrip ReadUsualRoundTrip(const QString& databasePath, const QString& host,
                                  std::int64_t beforeMs);

// The same, the median alone: what a degraded detector is seeded with.
std::optional<std::int64_t> UsualMedianUs(const QString& databasePath, const QString& host,
                                          std::int64_t beforeMs);

// The hosts with runs touching [fromMs, toMs), sorted; empty when nothing can be read.
QStringList ReadHistoryHosts(const QString& databasePath, std::int64_t fromMs, std::int64_t toMs);

}  // namespace halvex
