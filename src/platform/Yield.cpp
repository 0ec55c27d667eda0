#include "platform/Yield.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>

namespace halvex {

namespace {

using SteadyClock = std::chrono::steady_clock;

// How often a yield looks outside the program: the window system's input,
// timers and sockets need a poll() to be seen, a system call that costs as
// much as a third of a back-to-back echo. A thousandth of a second is far
// below what a person can notice, and a run still sees a click, a key, a
// timer tick or a session's end within it.
constexpr auto kOutsideLookInterval = std::chrono::milliseconds(1);

SteadyClock::time_point lastOutsideLook;

}  // namespace

void YieldEvents() {
  const auto now = SteadyClock::now();
  if (now - lastOutsideLook < kOutsideLookInterval) {
    // What the program posted itself, repaints among them, is delivered at
    // every yield: what a person sees is never behind.
    QCoreApplication::sendPostedEvents();
    return;
  }
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  lastOutsideLook = SteadyClock::now();
}

void YieldUntilNextEvent() {
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  lastOutsideLook = SteadyClock::now();
}

}  // namespace halvex
