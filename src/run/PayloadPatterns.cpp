#include "run/PayloadPatterns.h"

namespace halvex {

std::uint8_t ParseHexByte(QString text) {
  if (text.isEmpty()) text = QStringLiteral("0");
  if (text.size() < 2) text.prepend(u'0');
  const QString key = text.left(2).toUpper();
  for (int v = 0; v <= 255; ++v) {
    if (QString::number(v, 16).toUpper().rightJustified(2, u'0') == key)
      return static_cast<std::uint8_t>(v);
  }
  return 0;
}

QByteArray ConstantPayload(std::uint8_t value, std::int32_t packetSize) {
  return packetSize > 0 ? QByteArray(packetSize, static_cast<char>(value)) : QByteArray();
}

void BuildSequenceEntries(PatternTableType& table, std::int32_t packetSize) {
  for (int i = 1; i <= 255; ++i) table[i] = ConstantPayload(static_cast<std::uint8_t>(i), packetSize);
}

QString TidiedPayloadText(const QString& text) { return text.left(2).toUpper(); }

std::uint8_t NextPatternIndex(std::uint8_t index) {
  if (index == 255) index = 0;
  return static_cast<std::uint8_t>(index + 1);
}

}  // namespace halvex
