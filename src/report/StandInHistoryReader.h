#pragma once
// A small read-only reader of the history database, with the store's reader
// signature, so that the report runs before the store's own reader is in.
// Once src/store/HistoryReader.h exists, HistorySource.h includes that one
// and this file and StandInHistoryReader.cpp go.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "store/HistoryData.h"

namespace halvex {

// $XDG_DATA_HOME/halvex/history.sqlite (~/.local/share/... when unset).
QString DefaultHistoryPath();

struct HistoryReadResult {
  std::optional<HistorySpan> span;
  QString error;  // why nothing could be read
};

// Everything of `host` (exact text; empty = every host) touching
// [fromMs, toMs), opened read-only, never changing the file.
HistoryReadResult ReadHistorySpan(const QString& databasePath, const QString& host,
                                  std::int64_t fromMs, std::int64_t toMs);

// Hosts with runs touching [fromMs, toMs), sorted.
QStringList ReadHistoryHosts(const QString& databasePath, std::int64_t fromMs, std::int64_t toMs);

}  // namespace halvex
