#pragma once
// The one rule by which every number typed into a box is read, and the
// rounding that turns it into a whole number of a fixed width.

#include <QStringView>
#include <cstdint>
#include <optional>

namespace halvex {

// Blanks, tabs and line feeds are skipped wherever they stand; the longest
// leading number (sign, digits, fraction, exponent) is taken with "." as the
// decimal point whatever the locale; "&H" and "&O" read hexadecimal and octal
// whole numbers; anything else reads as 0. Too large a value reads as an
// infinity of its sign, so callers clamp instead of crashing.
double ReadNumber(QStringView text);

// Nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
double RoundHalfEven(double value);

// Rounded value when it fits the field, nothing otherwise (NaN never fits).
std::optional<std::int16_t> RoundToInt16(double value);
std::optional<std::int32_t> RoundToInt32(double value);
std::optional<std::uint8_t> RoundToUInt8(double value);

}  // namespace halvex
