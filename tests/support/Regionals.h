#pragma once
// Fixed regional formats for tests, so results never depend on the machine.

#include "platform/Regional.h"

namespace halvex::test {

// A decimal-comma setting: "07.03.2026", "1.234,5".
inline Regional GermanLikeRegional() {
  Regional r;
  r.shortDateFormat = "%d.%m.%Y";
  r.longTimeFormat = "%H:%M:%S";
  r.dateSeparator = u'.';
  r.timeSeparator = u':';
  r.decimalSeparator = u',';
  r.groupSeparator = ".";
  r.grouping = QByteArray("\x03\x03", 2);
  return r;
}

}  // namespace halvex::test
