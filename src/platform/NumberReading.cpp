#include "platform/NumberReading.h"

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
    // Either far too large or so small that it is 0 for every field.
    const bool tiny = number.find_first_of("123456789") == std::string::npos ||
                      number.find("e-") != std::string::npos ||
                      number.find("E-") != std::string::npos;
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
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
