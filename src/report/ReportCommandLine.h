#pragma once
// The words after `halvex --report`, read into a report request: which
// host, which days, which format, where to.

#include <QString>
#include <QStringList>
#include <cstdint>

#include "report/Report.h"

namespace halvex {

struct ReportCommand {
  int exitStatus = 0;  // 0: go on with `request`; 2: usage error; 1: a request that cannot be
  bool help = false;   // --help: print ReportUsageText() and leave with 0
  QString error;       // the one line saying what is wrong
  ReportRequest request;
};

// `arguments` without "--report"; `nowMs` picks today for the default days.
ReportCommand ReadReportCommand(const QStringList& arguments, const QString& databasePath,
                                std::int64_t nowMs);

// The usage, two lines under 80 characters.
QString ReportUsageText();

}  // namespace halvex
