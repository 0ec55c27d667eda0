#pragma once
// "Save report..." of the graph window: asks where, and writes the report of
// the span in the format the file's name ends in.

#include <QString>
#include <cstdint>
#include <optional>

#include "report/Report.h"

class QWidget;

namespace halvex {

// The format a report file's name asks for (.txt, .csv, .html/.htm, .pdf);
// none for any other ending.
std::optional<ReportFormat> ReportFormatOfPath(const QString& path);

// Asks for a file through the save dialog and writes the report of `host`
// from `fromMs` to `toMs` (or the whole days they touch) from the user's
// history; what fails is shown in a message box.
void SaveGraphReport(QWidget* parent, const QString& host, std::int64_t fromMs,
                     std::int64_t toMs, bool wholeDays);

}  // namespace halvex
