#pragma once
// CPU time the whole process has used so far (user + system, every thread).

namespace halvex::bench {

double ProcessCpuSeconds();

}  // namespace halvex::bench
