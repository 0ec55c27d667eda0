#pragma once
// The words the history's tables keep for a run's kinds of things, as its
// schema names them; the recorder writes them, the graph's live copy uses
// the same.

#include <QString>

#include "run/RunEvents.h"

namespace halvex {

inline QString PayloadKindName(PayloadKind kind) {
  return kind == PayloadKind::Constant ? QStringLiteral("constant") : QStringLiteral("sequence");
}

inline QString WatchGapName(WatchGapKind kind) {
  return kind == WatchGapKind::Sleep ? QStringLiteral("sleep") : QStringLiteral("clock_step");
}

inline QString OutageEndName(OutageEndKind kind) {
  switch (kind) {
    case OutageEndKind::Recovered:
      return QStringLiteral("recovered");
    case OutageEndKind::Slept:
      return QStringLiteral("slept");
    case OutageEndKind::RunStopped:
      break;
  }
  return QStringLiteral("stopped");
}

}  // namespace halvex
