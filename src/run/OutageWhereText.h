#pragma once
// Where an outage's path broke, in words: short ones for tables and a
// sentence with the figures for tooltips, notices and the report.

#include <QString>

#include "run/OutageWhere.h"

namespace halvex {

// "this computer", "your network", "the provider", "beyond the provider", "unknown".
QString PathVerdictShortWords(PathVerdict verdict);

// The verdict with the figures it rests on, one sentence without a full stop:
// "The provider's network: your router answered all 42 probes, the
// provider's first router 0 of 42".
QString PathVerdictSentence(const OutageWhere& where);

}  // namespace halvex
