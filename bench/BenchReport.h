#pragma once
// The figures a benchmark prints: one "name=value" line each, so that a
// script can pick them out and a person can read them. Numbers never follow
// the locale (a decimal comma would break the script).

#include <QString>
#include <cstdint>

namespace halvex::bench {

void PrintFigure(const char* name, const QString& value);
void PrintFigure(const char* name, double value, int decimals);
void PrintFigure(const char* name, std::int64_t value);

}  // namespace halvex::bench
