#pragma once
// The program's yield: run every pending window event, each to the end of its
// handler, then return. And the waits of a ping run, which sleep in the event
// loop until what they wait for comes, so the window never freezes: handlers
// run inside them as inside any yield.

#include <chrono>
#include <functional>

namespace halvex {

void YieldEvents();

// Like YieldEvents, but when nothing is pending it sleeps until the next event
// (a timer tick at the latest) instead of returning at once.
void YieldUntilNextEvent();

using SteadyTime = std::chrono::steady_clock::time_point;

// The monotonic clock that the waits measure by: the system's steady clock,
// or the one a test installed.
SteadyTime SteadyNow();
using SteadyClockFunction = std::function<SteadyTime()>;
// Installs a clock (an empty function restores the system's) and returns
// the one it replaces.
SteadyClockFunction SetSteadyClock(SteadyClockFunction clock);

// Sleeps in the event loop until `deadline` on SteadyNow's clock, with one
// precise single-shot timer. False when EndWaits cut it short.
bool SleepUntil(SteadyTime deadline);
using SleepFunction = std::function<bool(SteadyTime deadline)>;
// Installs what SleepUntil does instead (an empty function restores the
// real sleep) and returns the one it replaces. For tests that run a fake clock.
SleepFunction SetSleepUntil(SleepFunction sleep);

enum class WaitEnd {
  Readable,  // the descriptor has something to read, an error included
  Deadline,  // the deadline passed first
  Ended,     // EndWaits was called
};

// Sleeps in the event loop until `descriptor` is readable (or has an error
// pending) or the steady clock reaches `deadline`.
WaitEnd WaitUntilReadable(int descriptor, SteadyTime deadline);

// Runs `work` on a thread of its own and sleeps in the event loop until it
// is done: true then. False when EndWaits cut the wait short; the work then
// finishes on its own, so it must own what it touches.
bool RunOffThread(std::function<void()> work);

// Makes every wait above return at once, now and from now on: the program
// is ending. ResumeWaits lets them wait again (a new run).
void EndWaits();
void ResumeWaits();
bool WaitsEnded();

}  // namespace halvex
