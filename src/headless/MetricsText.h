#pragma once
// The run's figures as Prometheus reads them: the text exposition format
// 0.0.4, or OpenMetrics 1.0.0 when the scraper's Accept asks for it. Every
// series carries the labels host (as given) and address. Plain C++: written
// on the metrics server's thread.

#include <string>
#include <string_view>

#include "headless/ProcessFigures.h"
#include "headless/RunMetrics.h"

namespace halvex {

enum class ExpositionFormat { Text, OpenMetrics };

// OpenMetrics when `accept` names application/openmetrics-text with a
// weight above zero and no lower than that of text/plain or */*.
ExpositionFormat FormatForAccept(std::string_view accept);

// The Content-Type that goes with the format.
const char* ExpositionContentType(ExpositionFormat format);

// A label value with backslash, double quote and line feed escaped.
std::string EscapeLabelValue(std::string_view value);

// The whole page. Before the run has started (its address is not known
// yet) it holds no series.
std::string Exposition(const RunCounts& counts, const ProcessFigures& process,
                       std::string_view version, ExpositionFormat format);

}  // namespace halvex
