#pragma once
// The wall clock, replaceable so that tests can stamp records at a fixed time.

#include <QDateTime>
#include <functional>

namespace halvex {

using ClockFunction = std::function<QDateTime()>;

QDateTime Now();

// Installs a clock (an empty function restores the system clock) and
// returns the one it replaces.
ClockFunction SetClock(ClockFunction clock);

}  // namespace halvex
