#include "platform/NumberReading.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace halvex {
namespace {

bool IsSkipped(QChar c) { return c == u' ' || c == u'\t' || c == u'\n'; }

std::string Squeezed(QStringView text) {
  std::string out;
  out.reserve(static_cast<std::size_t>(text.size()));
  for (QChar c : text) {
    if (IsSkipped(c)) continue;
    // Anything outside ASCII ends a number anyway; keep a stand-in byte.
    out.push_back(c.unicode() < 128 ? static_cast<char>(c.unicode()) : '\x7f');
  }
  return out;
}

bool IsDigitIn(char c, int base) {
  if (c >= '0' && c <= '9') return c - '0' < base;
  if (base == 16) return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  return false;
}

double ReadPrefixed(const std::string& s, std::size_t start, int base) {
  double value = 0;
  for (std::size_t i = start; i < s.size() && IsDigitIn(s[i], base); ++i) {
    int digit = 0;
    char c = s[i];
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else digit = c - 'A' + 10;
    value = value * base + digit;
  }
  return value;
}

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// The power of ten of the first non-zero digit of the number written in
// s[mantissaStart, end), its written exponent included; far below any
// double's range when every digit is 0. Exponents past a few billion are
// all equally out of range, so they are capped instead of overflowing.
long long DecimalExponent(const std::string& s, std::size_t mantissaStart, std::size_t mantissaEnd,
                          std::size_t end) {
  constexpr long long kCap = 1'000'000'000'000LL;
  const std::size_t point = s.find('.', mantissaStart);
  const std::size_t integerDigits = std::min(point, mantissaEnd) - mantissaStart;
  long long place = static_cast<long long>(integerDigits) - 1;  // of the digit at hand
  bool found = false;
  for (std::size_t k = mantissaStart; k < mantissaEnd; ++k) {
    if (s[k] == '.') continue;
    if (s[k] != '0') {
      found = true;
      break;
    }
    --place;
  }
  if (!found) return -kCap;

  long long written = 0;
  std::size_t k = mantissaEnd + 1;  // past the 'e'
  bool negative = false;
  if (k < end && (s[k] == '+' || s[k] == '-')) negative = s[k++] == '-';
  for (; k < end; ++k) written = std::min(kCap, written * 10 + (s[k] - '0'));
  return place + (negative ? -written : written);
}

}  // namespace

double ReadNumber(QStringView text) {
  const std::string s = Squeezed(text);
  if (s.size() >= 2 && s[0] == '&') {
    if (s[1] == 'H' || s[1] == 'h') return ReadPrefixed(s, 2, 16);
    if (s[1] == 'O' || s[1] == 'o') return ReadPrefixed(s, 2, 8);
    return 0;
  }

  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  const std::size_t mantissaStart = i;
  std::size_t digits = 0;
  while (i < s.size() && IsDecimalDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDecimalDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  const std::size_t mantissaEnd = i;
  std::size_t end = i;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < s.size() && IsDecimalDigit(s[j])) {
      while (j < s.size() && IsDecimalDigit(s[j])) ++j;
      end = j;
    }
  }

  // from_chars takes no leading '+' and no bare trailing '.', so hand it the
  // unsigned mantissa and exponent as they stand.
  std::string number = s.substr(mantissaStart, end - mantissaStart);
  if (!number.empty() && number.front() == '.') number.insert(number.begin(), '0');
  double value = 0;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value,
                                      std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // Long digit runs can make a small value look large and the other way
    // round, so the decimal exponent of the value decides: below 0 it is
    // too small for a double, from 0 up too large.
    value = DecimalExponent(s, mantissaStart, mantissaEnd, end) < 0
                ? 0.0
                : std::numeric_limits<double>::infinity();
  } else if (result.ec != std::errc()) {
    value = 0;
  }
  return negative ? -value : value;
}

double RoundHalfEven(double value) {
  if (!std::isfinite(value)) return value;
  // nearbyint rounds to even under the default rounding mode, which the
  // program never changes.
  return std::nearbyint(value);
}

namespace {
template <typename T>
std::optional<T> RoundInto(double value) {
  const double r = RoundHalfEven(value);
  if (std::isnan(r)) return std::nullopt;
  if (r < static_cast<double>(std::numeric_limits<T>::min()) ||
      r > static_cast<double>(std::numeric_limits<T>::max()))
    return std::nullopt;
  return static_cast<T>(r);
}
}  // namespace

std::optional<std::int16_t> RoundToInt16(double value) { return RoundInto<std::int16_t>(value); }
std::optional<std::int32_t> RoundToInt32(double value) { return RoundInto<std::int32_t>(value); }
std::optional<std::uint8_t> RoundToUInt8(double value) { return RoundInto<std::uint8_t>(value); }

}  // namespace halvex
