#pragma once
// The program's yield: run every pending window event, each to the end of its
// handler, then return.

namespace halvex {

void YieldEvents();

// Like YieldEvents, but when nothing is pending it sleeps until the next event
// (a timer tick at the latest) instead of returning at once.
void YieldUntilNextEvent();

}  // namespace halvex
