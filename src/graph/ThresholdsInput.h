#pragma once
// The Thresholds dialog's rules without its widgets: the fields as typed,
// read into thresholds or refused with the reason.

#include <QString>
#include <optional>

#include "run/DegradedSpell.h"

namespace halvex {

// The ranges the dialog and the settings accept.
inline constexpr double kLeastLossPct = 0.1, kMostLossPct = 100;
inline constexpr int kLeastWindowS = 10, kMostWindowS = 600;
inline constexpr int kLeastFixedRttMs = 1, kMostFixedRttMs = 60000;

struct ThresholdsFields {
  bool enabled = true;
  QString lossPct;     // a number, "." for decimals: "5", "2.5"
  QString windowS;     // whole seconds
  bool fixedRtt = false;  // false: relative to the usual round trip
  QString fixedRttMs;  // whole milliseconds; read only when fixedRtt
};

// Which field a refusal is about, so the dialog can put the cursor there.
enum class ThresholdsField { None, Loss, Window, FixedRtt };

struct ThresholdsReading {
  std::optional<DegradedThresholds> thresholds;  // absent: refused
  ThresholdsField field = ThresholdsField::None;
  QString reason;  // why it was refused, one sentence
};

// The fields that show `thresholds` (a fixed limit's field keeps its
// number even when the relative limit is chosen, for the user to switch
// back to).
ThresholdsFields FieldsOf(const DegradedThresholds& thresholds);

// Reads the fields; blanks around a number are allowed, anything else
// that is not a number in range is refused with the reason.
ThresholdsReading ReadThresholds(const ThresholdsFields& fields);

}  // namespace halvex
