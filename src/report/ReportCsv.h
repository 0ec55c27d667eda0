#pragma once
// The report as CSV (RFC 4180: comma-separated, CR LF line ends, fields
// with a comma, a quote or a line end quoted; UTF-8), a header row first.
// One row per outage, or with `days` one row per host and day.

#include <QByteArray>

#include "report/Report.h"

namespace halvex {

// host,address,start,end,duration_s,cause,failed_echoes,ongoing
QByteArray ReportCsvOutages(const Report& report);

// host,date,length_s,watched_s,not_running_s,asleep_s,downtime_s,
// availability_pct,outages,longest_s,sent,failed,loss_pct,rtt_median_ms,
// rtt_p95_ms,rtt_max_ms
QByteArray ReportCsvDays(const Report& report);

// One field as RFC 4180 writes it.
QString CsvField(const QString& value);

}  // namespace halvex
