#pragma once
// CPU time the whole process has used so far (user + system, every thread),
// and its peak resident memory.

namespace halvex::bench {

double ProcessCpuSeconds();

// The highest resident set size so far (getrusage ru_maxrss), in KiB.
long ProcessPeakResidentKb();

// Context switches of the whole process so far (every thread): voluntary
// ones, each a sleep that something woke, and all of them.
struct ContextSwitches {
  long voluntary = 0;
  long all = 0;
};
ContextSwitches ProcessContextSwitches();

}  // namespace halvex::bench
