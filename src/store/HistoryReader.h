#pragma once
// Reads the echo history back: everything of one host in a span of time.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "store/HistoryData.h"

namespace halvex {

QString DefaultHistoryPath();  // $XDG_DATA_HOME/halvex/history.sqlite

struct HistoryReadResult {
  std::optional<HistorySpan> span;
  QString error;  // why nothing could be read
};

// Everything of `host` (exact text; empty = every host) touching
// [fromMs, toMs), opened read-only, never changing the file.
HistoryReadResult ReadHistorySpan(const QString& databasePath, const QString& host,
                                  std::int64_t fromMs, std::int64_t toMs);
// Hosts with runs in the span.
QStringList ReadHistoryHosts(const QString& databasePath, std::int64_t fromMs, std::int64_t toMs);

}  // namespace halvex
