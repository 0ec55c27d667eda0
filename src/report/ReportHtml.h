#pragma once
// The report as one self-contained HTML file: styles inline, every day's
// timeline a PNG in a data: URI, nothing fetched from anywhere.

#include <QByteArray>

#include "report/Report.h"

namespace halvex {

QByteArray ReportHtml(const Report& report);

}  // namespace halvex
