#pragma once
// The report as a PDF made by Qt's QPdfWriter: A4, fonts embedded, a page
// per host (more only when its outages do not fit), every day's timeline.

#include <QIODevice>

#include "report/Report.h"

namespace halvex {

// Writes the whole PDF to `device`; false when painting could not start.
bool WriteReportPdf(const Report& report, QIODevice& device);

}  // namespace halvex
