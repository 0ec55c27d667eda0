/*
 * Builds a whole report from one read of the history database. The request's days become time
 * windows, the windows become the bounds and per-day totals of the read, and the rows that come
 * back are split by host and handed to ComputeHostReport. Each step that finds nothing to work on
 * stops the build with an error line, and the report is set only at the end.
 */
#include "report/Report.h"

#include <QHash>
#include <algorithm>

#include "report/HistorySource.h"
#include "report/ReportWords.h"

namespace halvex {

ReportBuild BuildReport(const ReportRequest& request) {
  ReportBuild build;
  const QString range = RequestRangeText(request);
  Report report;
  report.request = request;
  report.days = LocalDayWindows(request.since, request.until, request.fromMs.value_or(INT64_MIN),
                                request.toMs.value_or(INT64_MAX), request.nowMs);
  if (report.days.isEmpty()) {
    // Returning here also keeps first() and last() below from being called on an empty list.
    build.error = QStringLiteral("Nothing to report: %1 has not begun yet").arg(range);
    return build;
  }
  // The rows are added up per day as they are read; the report holds only the runs,
  // outages, gaps and degraded spells that it lists and draws.
  HistoryReadOptions options;
  options.samples = SampleRows::None;
  // The totals get the same bounds as the report's days, so both cover the same time.
  for (const ReportDayWindow& day : report.days) options.totalsMs.append({day.startMs, day.endMs});
  HistoryReadResult read =
      ReadHistorySpan(request.databasePath, request.host, report.days.first().startMs,
                      report.days.last().endMs, options);
  if (!read.span) {
    build.error = read.error;
    return build;
  }
  report.schemaVersion = read.schemaVersion;
  if (read.span->runs.isEmpty()) {
    build.error =
        request.host.isEmpty()
            ? QStringLiteral("No history of any host from %1").arg(range)
            : QStringLiteral("No history of host \"%1\" from %2").arg(request.host, range);
    return build;
  }
  // One section per host text, each with only its own runs' rows.
  QHash<std::int64_t, QString> hostOfRun;
  QStringList hosts;
  for (const HistoryRun& run : read.span->runs) {
    hostOfRun.insert(run.id, run.host);
    if (!hosts.contains(run.host)) hosts.append(run.host);
  }
  std::sort(hosts.begin(), hosts.end());
  if (hosts.size() == 1) {
    // With a single host every row is its own, so the span is moved instead of filtered and
    // copied. Nothing may read read.span after this.
    report.hosts.append(ComputeHostReport(hosts.first(), std::move(*read.span), report.days,
                                          &read.totals[hosts.first()]));
    build.report = std::move(report);
    return build;
  }
  for (const QString& host : hosts) {
    HistorySpan own;
    for (const HistoryRun& run : read.span->runs)
      if (run.host == host) own.runs.append(run);
    // Outages, gaps and spells carry only a run id, so the host comes from the map. An id without
    // a run gives an empty text, which matches no named host.
    for (const HistoryOutage& outage : read.span->outages)
      if (hostOfRun.value(outage.runId) == host) own.outages.append(outage);
    for (const HistoryGap& gap : read.span->gaps)
      if (hostOfRun.value(gap.runId) == host) own.gaps.append(gap);
    for (const HistoryDegraded& spell : read.span->degraded)
      if (hostOfRun.value(spell.runId) == host) own.degraded.append(spell);
    report.hosts.append(ComputeHostReport(host, std::move(own), report.days, &read.totals[host]));
  }
  build.report = std::move(report);
  return build;
}

}  // namespace halvex
