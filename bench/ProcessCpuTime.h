#pragma once
// CPU time the whole process has used so far (user + system, every thread),
// and its peak resident memory.

namespace halvex::bench {

double ProcessCpuSeconds();

// The highest resident set size so far (getrusage ru_maxrss), in KiB.
long ProcessPeakResidentKb();

}  // namespace halvex::bench
