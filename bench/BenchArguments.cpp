#include "BenchArguments.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace halvex::bench {

std::optional<int> RunSeconds(int argc, char** argv, int fallback) {
  if (argc < 2) return fallback;
  if (argc > 2) return std::nullopt;
  const char* text = argv[1];
  const char* end = text + std::strlen(text);
  int seconds = 0;
  const auto [stop, error] = std::from_chars(text, end, seconds);
  if (error != std::errc() || stop != end || seconds < 1 || seconds > 3600) return std::nullopt;
  return seconds;
}

int UsageError(const char* program, int fallback) {
  std::fprintf(stderr, "usage: %s [seconds]   (1 to 3600, default %d)\n", program, fallback);
  return 2;
}

}  // namespace halvex::bench
