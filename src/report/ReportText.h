#pragma once
// The report as plain text: the counting rules, then per host its runs'
// settings, the per-day figures, the outages and the runs.

#include <QString>
#include <QStringList>

#include "report/Report.h"

namespace halvex {

QString ReportText(const Report& report);

// `text` broken into lines of at most `width` characters, the first line
// starting with `first`, the others with `rest`.
QStringList WrapWords(const QString& text, int width, const QString& first, const QString& rest);

// The distinct addresses of a host's runs, in order of first use.
QStringList HostAddresses(const HostReport& host);

}  // namespace halvex
