#pragma once
// halvex --headless runs a program of its own, halvex-headless, linked
// without the window's libraries: a service on a small box holds only what
// a run needs in memory.

namespace halvex {

// Runs halvex-headless in place of this process with the same arguments:
// the installed one, or in a build folder the one built beside halvex
// (platform/HelperProgram.h).
// Returns only when that cannot be done; the process is then as it was
// (no right was added for the exec).
void ExecHeadlessProgram(char** argv);

}  // namespace halvex
