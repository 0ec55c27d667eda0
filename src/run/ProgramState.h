#pragma once
// The variables that the window's handlers share for the whole life of the
// program. Counts of bad pings and the previous second's good count are not
// here: they live in the BadPing box and the Tag of Timer1.

#include <QString>
#include <array>
#include <cstdint>

#include <QByteArray>

namespace halvex {

struct ProgramState {
  QString BaseCaption;
  bool ResolveNames = false;
  bool PingRunning = false;
  bool LogEnabled = false;
  QString LogFilePath;
  std::array<QByteArray, 256> PatternTable{};
  std::int32_t PacketSize = 0;
  std::int32_t PingTimeout = 0;
  std::int32_t GoodCount = 0;
  std::int32_t LastRoundTrip = 0;
  bool TooManyErrors = false;
};

}  // namespace halvex
