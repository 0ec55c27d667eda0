#pragma once
// What every fuzz target shares: a check that stops the fuzzer with the
// disagreement spelled out, and the reading of raw input bytes as text.

#include <QString>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace halvex::fuzz {

// Like assert, but also in release builds, and with both sides printed.
#define FUZZ_CHECK(condition, ...)                                        \
  do {                                                                    \
    if (!(condition)) {                                                   \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, \
                   #condition);                                           \
      std::fprintf(stderr, __VA_ARGS__);                                  \
      std::fputc('\n', stderr);                                           \
      std::abort();                                                       \
    }                                                                     \
  } while (false)

inline std::string Shown(const QString& text) { return text.toUtf8().toStdString(); }

// Bytes as 8-bit text. Byte 0x01 followed by a count and a character writes
// that character 2 * count times, so long digit runs take few input bytes.
inline std::string ExpandRuns(const unsigned char* data, std::size_t size) {
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0x01 && i + 2 < size) {
      out.append(2 * std::size_t{data[i + 1]}, static_cast<char>(data[i + 2]));
      i += 2;
    } else {
      out.push_back(static_cast<char>(data[i]));
    }
  }
  return out;
}

}  // namespace halvex::fuzz
