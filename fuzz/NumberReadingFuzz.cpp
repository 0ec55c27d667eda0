// The number reading rule and the three settings normalisations against the
// C library's strtod in the C locale.
#include <QString>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <locale.h>
#include <string>

#include "FuzzCheck.h"
#include "run/RunSettings.h"
#include "platform/NumberReading.h"

namespace {

using halvex::fuzz::ExpandRuns;

bool IsSkipped(char c) { return c == ' ' || c == '\t' || c == '\n'; }

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// The rule spelled out the plain way: drop the skipped characters, read
// &H / &O whole numbers digit by digit, and give the rest to strtod after
// cutting the text at the first character that cannot be part of a decimal
// number (strtod would otherwise read "inf", "nan" and "0x" forms too).
double Expected(const std::string& text) {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  std::string s;
  for (char ch : text)
    if (!IsSkipped(ch)) s.push_back(ch);
  if (s.size() >= 2 && s[0] == '&') {
    const int base = (s[1] == 'H' || s[1] == 'h') ? 16 : (s[1] == 'O' || s[1] == 'o') ? 8 : 0;
    double value = 0;
    for (std::size_t i = 2; base && i < s.size() && DigitValue(s[i]) < base; ++i)
      value = value * base + DigitValue(s[i]);
    return value;
  }
  const std::size_t cut = s.find_first_not_of("0123456789.eE+-");
  if (cut != std::string::npos) s.resize(cut);
  return strtod_l(s.c_str(), nullptr, c);
}

double Rounded(double value) { return std::nearbyint(value); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = ExpandRuns(data, size);
  const QString qtext = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  const std::string shown = text.size() > 120 ? text.substr(0, 120) + "..." : text;

  const double expected = Expected(text);
  const double read = halvex::ReadNumber(qtext);
  FUZZ_CHECK(read == expected, "text \"%s\" (%zu chars): read %.17g, strtod %.17g", shown.c_str(),
             text.size(), read, expected);

  const double r = Rounded(expected);
  const int timeOut = r < 1 ? 500 : r > 32767 ? 32767 : static_cast<int>(r);
  const int packetSize = r < 1 ? 32 : r > 8000 ? 8000 : static_cast<int>(r);
  const int delay = r < 0 ? 0 : r > 100 ? 100 : static_cast<int>(r);
  FUZZ_CHECK(halvex::NormalisedTimeOut(qtext) == timeOut, "text \"%s\": timeout %d, expected %d",
             shown.c_str(), halvex::NormalisedTimeOut(qtext), timeOut);
  FUZZ_CHECK(halvex::NormalisedPacketSize(qtext) == packetSize,
             "text \"%s\": packet size %d, expected %d", shown.c_str(),
             static_cast<int>(halvex::NormalisedPacketSize(qtext)), packetSize);
  FUZZ_CHECK(halvex::NormalisedDelay(qtext) == delay, "text \"%s\": delay %d, expected %d",
             shown.c_str(), static_cast<int>(halvex::NormalisedDelay(qtext)), delay);
  return 0;
}
