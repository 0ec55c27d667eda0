#pragma once
// The one argument every benchmark takes: how many seconds to run.

#include <optional>

namespace halvex::bench {

// The run length from argv[1] (whole seconds, 1 to 3600), `fallback` without
// an argument; nothing when the argument is not such a number.
std::optional<int> RunSeconds(int argc, char** argv, int fallback);

// Prints how to call the program and returns the exit code for a bad call.
int UsageError(const char* program, int fallback);

}  // namespace halvex::bench
