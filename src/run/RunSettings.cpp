#include "run/RunSettings.h"

#include <cmath>

#include "platform/NumberReading.h"

namespace halvex {

std::int16_t NormalisedTimeOut(QStringView text) {
  const double value = RoundHalfEven(ReadNumber(text));
  if (std::isnan(value) || value < 1) return 500;
  if (value > 32767) return 32767;
  return static_cast<std::int16_t>(value);
}

std::int32_t NormalisedPacketSize(QStringView text) {
  const double value = RoundHalfEven(ReadNumber(text));
  if (std::isnan(value) || value < 1) return 32;
  if (value > 8000) return 8000;
  return static_cast<std::int32_t>(value);
}

std::uint8_t NormalisedDelay(QStringView text) {
  const double value = RoundHalfEven(ReadNumber(text));
  if (std::isnan(value) || value < 0) return 0;
  if (value > 100) return 100;
  return static_cast<std::uint8_t>(value);
}

}  // namespace halvex
