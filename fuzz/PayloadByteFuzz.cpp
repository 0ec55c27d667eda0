// The payload byte typed in hexadecimal and the once-a-second tidy-up of its
// box, against a digit-by-digit reading of the first two characters.
#include <QString>
#include <cstdint>

#include "FuzzCheck.h"
#include "run/PayloadPatterns.h"

namespace {

using halvex::fuzz::Shown;

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// "" counts as "00", one character as "0" and that character.
int ExpectedByte(const QString& text) {
  const char16_t first = text.size() >= 2 ? text[0].unicode() : u'0';
  const char16_t second = text.size() >= 2 ? text[1].unicode() : text.isEmpty() ? u'0' : text[0].unicode();
  const int high = HexDigit(first);
  const int low = HexDigit(second);
  return high < 0 || low < 0 ? 0 : high * 16 + low;
}

bool IsAscii(const QString& text) {
  for (QChar c : text)
    if (c.unicode() > 127) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Pairs of bytes as UTF-16 units, so any character (and lone surrogates)
  // can stand in the box.
  QString text;
  for (std::size_t i = 0; i + 1 < size; i += 2)
    text.append(QChar(static_cast<char16_t>(data[i] | (data[i + 1] << 8))));

  const int parsed = halvex::ParseHexByte(text);
  FUZZ_CHECK(parsed == ExpectedByte(text), "text \"%s\": %d, expected %d", Shown(text).c_str(),
             parsed, ExpectedByte(text));

  const QString tidied = halvex::TidiedPayloadText(text);
  if (IsAscii(text)) {
    // Tidying never changes the byte the box stands for, and twice is once.
    FUZZ_CHECK(halvex::ParseHexByte(tidied) == parsed, "text \"%s\" tidied to \"%s\"",
               Shown(text).c_str(), Shown(tidied).c_str());
    FUZZ_CHECK(halvex::TidiedPayloadText(tidied) == tidied, "text \"%s\" tidied to \"%s\"",
               Shown(text).c_str(), Shown(tidied).c_str());
    QString expected = text.left(2);
    for (QChar& c : expected)
      if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - u'a' + u'A');
    FUZZ_CHECK(tidied == expected, "text \"%s\" tidied to \"%s\", expected \"%s\"",
               Shown(text).c_str(), Shown(tidied).c_str(), Shown(expected).c_str());
  }
  return 0;
}
