#pragma once
// A whole report: what was asked for, and per host the figures, read from
// the history database. The formats (text, CSV, HTML, PDF) all render this.

#include <QDate>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

#include "report/ReportFigures.h"

namespace halvex {

enum class ReportFormat { Text, Csv, Html, Pdf };

struct ReportRequest {
  QString databasePath;
  QString host;        // exact host text; empty: every host in the span, one section each
  QDate since, until;  // local days, both included
  // A span to cut the days to (the graph window's visible span, or
  // --since/--until with a time of day); absent: whole days.
  std::optional<std::int64_t> fromMs, toMs;
  ReportFormat format = ReportFormat::Text;
  bool csvDays = false;      // CSV: one row per day instead of one per outage
  bool csvDegraded = false;  // CSV: one row per degraded spell instead
  QString outputPath;      // empty: standard output
  std::int64_t nowMs = 0;  // when the report is made; later time is not counted
};

struct Report {
  ReportRequest request;
  int schemaVersion = 0;  // of the history file the figures were read from
  QList<ReportDayWindow> days;
  QList<HostReport> hosts;  // sorted by host text
};

struct ReportBuild {
  std::optional<Report> report;
  QString error;  // one line: why there is no report
};

// Reads the database (read-only) and works out every host's figures.
ReportBuild BuildReport(const ReportRequest& request);

}  // namespace halvex
