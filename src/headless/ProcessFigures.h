#pragma once
// The usual process figures of an exporter, read from the kernel: CPU time,
// resident memory, start time and open descriptors. Plain C++ and /proc, so
// the metrics server's thread can read them without Qt.

#include <cstdint>
#include <optional>

namespace halvex {

struct ProcessFigures {
  double cpuSeconds = 0;  // user + system, every thread
  std::optional<std::uint64_t> residentBytes;
  std::optional<double> startSeconds;  // since 1970 UTC
  std::optional<std::uint64_t> openDescriptors;
};

ProcessFigures ReadProcessFigures();

}  // namespace halvex
