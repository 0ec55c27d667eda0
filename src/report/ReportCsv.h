#pragma once
// The report as CSV (RFC 4180: comma-separated, CR LF line ends, fields
// with a comma, a quote or a line end quoted; UTF-8), a header row first.
// One row per outage, or with `days` one row per host and day.
//
// A text cell (a host as it was typed, an address, a cause) that begins
// with =, +, -, @, a tab or a carriage return would be run as a formula by
// a spreadsheet; such a cell is written with a ' before it and quoted, as
// OWASP advises against CSV injection. A text cell that begins with ' gets
// one more, so the text is always the cell without its first ' when it
// begins with one. Number cells are written as they are, a negative number
// included.

#include <QByteArray>

#include "report/Report.h"

namespace halvex {

// host,address,start,end,duration_s,cause,failed_echoes,ongoing,where,
// gateway,gateway_answered,gateway_probes,provider_hop,provider_answered,
// provider_probes; the path's columns come last, so the others keep the
// places they had before them. `where` is the verdict's token (unknown,
// local_link, own_network, provider, beyond_provider); it and the hops'
// columns are empty for an outage whose path was not probed.
QByteArray ReportCsvOutages(const Report& report);

// host,address,start,end,duration_s,kind,sent,failed,loss_pct,
// rtt_median_ms,rtt_p95_ms,worst_loss_pct,worst_rtt_median_ms,where: one
// row per degraded spell; `where` as for outages.
QByteArray ReportCsvDegraded(const Report& report);

// host,date,start,end,length_s,watched_s,not_running_s,asleep_s,
// downtime_s,availability_pct,outages,longest_s,sent,failed,loss_pct,
// rtt_median_ms,rtt_p95_ms,rtt_max_ms; start and end are the part of the
// day counted (midnight to midnight, or cut to the report's span).
QByteArray ReportCsvDays(const Report& report);

// One field as RFC 4180 writes it.
QString CsvField(const QString& value);
// One text field, guarded against formulas as above.
QString CsvTextField(const QString& value);

}  // namespace halvex
