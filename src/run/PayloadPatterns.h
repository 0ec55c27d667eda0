#pragma once
// The ready-made echo payloads of a run and the reading of the payload byte
// typed in hexadecimal.

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

namespace halvex {

using PatternTableType = std::array<QByteArray, 256>;

// The value of the first two characters of `text` read as a two-digit
// hexadecimal byte ("F" counts as "0F", "" as "00"); 0 when they are not both
// hexadecimal digits. The window sets its box to "0" whenever this gives 0.
std::uint8_t ParseHexByte(QString text);

// Entries 1 to 255: packetSize bytes of their own index value.
void BuildSequenceEntries(PatternTableType& table, std::int32_t packetSize);

// packetSize bytes of one value.
QByteArray ConstantPayload(std::uint8_t value, std::int32_t packetSize);

// The payload box after the once-a-second tidy-up: its first two characters
// in upper case.
QString TidiedPayloadText(const QString& text);

// The sequence index of the next echo: 1, 2, ... 255, 1, ... (never 0).
std::uint8_t NextPatternIndex(std::uint8_t index);

}  // namespace halvex
