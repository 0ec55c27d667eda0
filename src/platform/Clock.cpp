#include "platform/Clock.h"

namespace halvex {
namespace {
ClockFunction& Installed() {
  static ClockFunction clock;
  return clock;
}
}  // namespace

QDateTime Now() { return Installed() ? Installed()() : QDateTime::currentDateTime(); }

ClockFunction SetClock(ClockFunction clock) {
  ClockFunction previous = std::move(Installed());
  Installed() = std::move(clock);
  return previous;
}

}  // namespace halvex
