// Regional number formatting against the value's exact decimal expansion
// (printf's "%.1100f" in the C locale prints every digit of a double),
// rounded by hand half away from zero, with the separators and the grouping
// of the regional setting put in by hand.
#include <fuzzer/FuzzedDataProvider.h>

#include <QString>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "FuzzCheck.h"
#include "platform/Regional.h"

namespace {

using halvex::fuzz::Shown;

// Group sizes from the right: each grouping byte in turn, the last one
// repeated, CHAR_MAX or 0 ending the grouping.
QString Grouped(const std::string& digits, const QByteArray& grouping, const QString& separator) {
  std::vector<std::size_t> cuts;  // digits counted from the right where a separator goes
  std::size_t taken = 0;
  for (int g = 0;; ++g) {
    const int size = static_cast<unsigned char>(grouping[std::min<int>(g, grouping.size() - 1)]);
    if (size == 0 || size == CHAR_MAX) break;
    taken += static_cast<std::size_t>(size);
    if (taken >= digits.size()) break;
    cuts.push_back(taken);
  }
  QString out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const std::size_t fromRight = digits.size() - i;
    for (std::size_t cut : cuts)
      if (cut == fromRight) out += separator;
    out += QChar(digits[i]);
  }
  return out;
}

// |value| with `decimals` digits after the point: every digit of the exact
// expansion, then a half or more in the first dropped digit rounds the
// magnitude up, an exact half included.
std::string RoundedAwayFromZero(double magnitude, int decimals) {
  std::string exact(1500, '\0');
  exact.resize(static_cast<std::size_t>(
      std::snprintf(exact.data(), exact.size(), "%.1100f", magnitude)));
  const std::size_t point = exact.find('.');
  std::string digits = exact.substr(0, point) + exact.substr(point + 1, static_cast<std::size_t>(decimals));
  const bool up = exact[point + 1 + static_cast<std::size_t>(decimals)] >= '5';
  if (up) {
    std::size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0)
      digits.insert(digits.begin(), '1');
    else
      ++digits[i - 1];
  }
  const std::size_t integralLength = digits.size() - static_cast<std::size_t>(decimals);
  return decimals > 0 ? digits.substr(0, integralLength) + '.' + digits.substr(integralLength)
                      : digits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  static const char16_t kSeparators[] = {u'.', u',', u' ', u'\u00a0', u'\u202f', u'\'', u'\u066b'};
  halvex::Regional regional;
  regional.decimalSeparator = QChar(in.PickValueInArray(kSeparators));
  if (in.ConsumeBool()) regional.groupSeparator = QChar(in.PickValueInArray(kSeparators));
  const std::string grouping = in.ConsumeRandomLengthString(4);
  regional.grouping = QByteArray(grouping.data(), static_cast<qsizetype>(grouping.size()));
  const int decimals = in.ConsumeIntegralInRange(0, 12);
  double value = 0;
  switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0:  // the rates and percentages the program shows
      value = in.ConsumeFloatingPointInRange(-1e6, 1e9);
      break;
    case 1:  // halves and other exact decimals, where rounding shows
      value = static_cast<double>(in.ConsumeIntegral<std::int32_t>()) / 1024.0;
      break;
    default:
      value = in.ConsumeFloatingPoint<double>();
  }

  const QString shown = halvex::FormatFixed(value, decimals, regional);

  // Not a number and the infinities are written as 0.
  const double written = std::isfinite(value) ? value : 0.0;
  const std::string plain = RoundedAwayFromZero(std::fabs(written), decimals);
  const std::size_t point = plain.find('.');
  const std::string integral = plain.substr(0, point);
  const bool nonZero = plain.find_first_of("123456789") != std::string::npos;
  QString expected = written < 0 && nonZero ? QStringLiteral("-") : QString();
  expected += regional.groupSeparator.isEmpty() || regional.grouping.isEmpty()
                  ? QString::fromStdString(integral)
                  : Grouped(integral, regional.grouping, regional.groupSeparator);
  if (decimals > 0) expected += regional.decimalSeparator + QString::fromStdString(plain.substr(point + 1));

  FUZZ_CHECK(shown == expected, "%.17g with %d decimals, grouping of %lld bytes: \"%s\", expected \"%s\"",
             value, decimals, static_cast<long long>(regional.grouping.size()), Shown(shown).c_str(),
             Shown(expected).c_str());
  return 0;
}
