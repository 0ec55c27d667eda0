#pragma once
// Making a report and putting it where it was asked to go: standard output,
// or a file written whole or not at all (a temporary file in the same
// folder, renamed over the old one only once complete). Also the
// `halvex --report` command, which needs no display.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "report/Report.h"

namespace halvex {

// The report's bytes in the request's format. HTML and PDF paint, so they
// need a QGuiApplication (the offscreen platform will do).
QByteArray RenderReport(const Report& report);

struct ReportWriteResult {
  int exitStatus = 0;         // 0 written; 1 not
  QString error;              // one line when not
  QByteArray standardOutput;  // the text, when no output file was named
};

// Reads the database, makes the report and writes it to request.outputPath
// (or returns the text for standard output). Callable from a window.
ReportWriteResult WriteReport(const ReportRequest& request);

// A request for the local days that `fromMs` to `toMs` touch, cut to that
// span (the graph window's visible span); `wholeDays` leaves the days whole.
ReportRequest SpanReportRequest(const QString& databasePath, const QString& host,
                                std::int64_t fromMs, std::int64_t toMs, bool wholeDays,
                                ReportFormat format, const QString& outputPath);

// `halvex --report ...`: `arguments` are those after the program's name,
// without "--report". Prints to standard output and error; returns the
// exit status.
int RunReportCommand(const QStringList& arguments);

}  // namespace halvex
