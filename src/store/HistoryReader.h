#pragma once
// Reads the echo history back for the graph and the report. The file is
// opened read-only and never changed; it can be read while a run writes
// to it (WAL).

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "store/HistoryData.h"

namespace halvex {

// $XDG_DATA_HOME/halvex/history.sqlite (~/.local/share/halvex/... when unset).
QString DefaultHistoryPath();

struct HistoryReadResult {
  std::optional<HistorySpan> span;
  QString error;  // why nothing could be read ("No history recorded yet: <path>", damaged, newer)
};

// Everything of `host` (exact text; empty = every host) touching [fromMs, toMs).
HistoryReadResult ReadHistorySpan(const QString& databasePath, const QString& host,
                                  std::int64_t fromMs, std::int64_t toMs);

// The hosts with runs touching [fromMs, toMs), sorted; empty when nothing can be read.
QStringList ReadHistoryHosts(const QString& databasePath, std::int64_t fromMs, std::int64_t toMs);

}  // namespace halvex
