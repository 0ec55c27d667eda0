#pragma once
// Reading one registry value as text.

#include <QString>

#include "platform/Registry.h"

namespace halvex {

// Values longer than this count as missing.
constexpr qsizetype kRegistryValueBufferSize = 1024;

// Reads valueName of root\keyPath. On success out becomes the text of a
// String value (cut to its size, a trailing NUL dropped) or the decimal text
// of a DWord value; a value of another type leaves out as the caller passed
// it. A missing key or value, a value over kRegistryValueBufferSize bytes and
// an empty value give false and an empty out.
bool GetKeyValue(const Registry& registry, const QString& root, const QString& keyPath,
                 const QString& valueName, QString& out);

// GetKeyValue with its failures told apart: a value that was read with a
// size of 0 is Empty, which ends a lookup that a Missing value would let go
// on to another setting.
enum class KeyValueRead { Read, Missing, Empty };
KeyValueRead ReadKeyValue(const Registry& registry, const QString& root, const QString& keyPath,
                          const QString& valueName, QString& out);

}  // namespace halvex
