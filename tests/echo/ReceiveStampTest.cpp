// A reply's receive stamp on the steady clock: converted with the offset
// between the clocks at the read, and the read's own moment whenever the
// stamp cannot be trusted.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>

#include "echo/ReceiveStamp.h"

namespace halvex {
namespace {

using namespace std::chrono_literals;
using SteadyTime = std::chrono::steady_clock::time_point;

// Steady clock at 1000 s; the wall clock 1,700,000,000 s ahead of it.
constexpr std::chrono::nanoseconds kOffset = 1'700'000'000s;
const SteadyTime kReadAt{1000s};

std::chrono::nanoseconds WallAt(SteadyTime steady) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(steady.time_since_epoch()) + kOffset;
}

struct StampCase {
  const char* name;
  std::optional<std::chrono::nanoseconds> stamp;
  std::chrono::nanoseconds offsetAtSend;
  std::chrono::nanoseconds offsetAtRead;
  SteadyTime expected;
};

void PrintTo(const StampCase& c, std::ostream* out) { *out << c.name; }

class ReceiveStamp : public ::testing::TestWithParam<StampCase> {};

TEST_P(ReceiveStamp, GivesTheMomentOfReceipt) {
  const StampCase& c = GetParam();
  EXPECT_EQ(ReceivedOnSteadyClock(c.stamp, c.offsetAtSend, c.offsetAtRead, kReadAt), c.expected)
      << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiveStamp,
    ::testing::Values(
        // Received 1.8 s before it was read (a dialog held the wait).
        StampCase{"stamp converted", WallAt(kReadAt - 1800ms), kOffset, kOffset, kReadAt - 1800ms},
        // The offsets of two clock-read pairs differ by microseconds.
        StampCase{"offset jitter below a millisecond", WallAt(kReadAt - 300ms), kOffset + 400us,
                  kOffset, kReadAt - 300ms},
        StampCase{"no stamp", std::nullopt, kOffset, kOffset, kReadAt},
        // The wall clock stepped an hour forward during the echo: the stamp,
        // taken after the step, would still convert, but the step could as
        // well have come between receipt and read; the read time stands in.
        StampCase{"wall clock stepped forward", WallAt(kReadAt - 300ms) + 3600s, kOffset,
                  kOffset + 3600s, kReadAt},
        StampCase{"wall clock stepped back", WallAt(kReadAt - 300ms) - 3600s, kOffset,
                  kOffset - 3600s, kReadAt},
        StampCase{"moved by exactly a millisecond", WallAt(kReadAt - 300ms), kOffset - 1ms, kOffset,
                  kReadAt},
        // A stamp that converts to after the read is clock-read noise.
        StampCase{"never later than the read", WallAt(kReadAt + 50us), kOffset, kOffset, kReadAt}),
    [](const ::testing::TestParamInfo<StampCase>& info) {
      std::string name = info.param.name;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

}  // namespace
}  // namespace halvex
