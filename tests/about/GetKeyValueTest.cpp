// Reading registry values as text, on a table-backed registry.
#include <gtest/gtest.h>

#include "about/GetKeyValue.h"

namespace halvex {
namespace {

const QString kKey = QStringLiteral("SOFTWARE\\Halvex\\Test");
const QString kName = QStringLiteral("Value");
// Not empty on purpose: it lets the cases tell a text that was cleared from one that was left
// untouched.
const QString kCallerText = QStringLiteral("caller's text");

// One row of the table below. keyExists and stored are separate so that a missing key and a
// missing value in an existing key can both be described.
struct KeyValueCase {
  const char* name;
  bool keyExists;
  std::optional<RegistryValue> stored;  // nothing: the key has no such value
  bool expectedResult;
  QString expectedText;
};

// GoogleTest finds this overload by argument lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const KeyValueCase& c, std::ostream* os) { *os << c.name; }

// Takes unsigned char because a value such as 0xE9 in a braced list would be a narrowing error
// where char is signed. Appending byte by byte also keeps embedded zeros.
QByteArray Bytes(std::initializer_list<unsigned char> bytes) {
  QByteArray out;
  for (unsigned char b : bytes) out.append(static_cast<char>(b));
  return out;
}

class GetKeyValueTest : public ::testing::TestWithParam<KeyValueCase> {};

TEST_P(GetKeyValueTest, ReadsTheValueAsText) {
  const KeyValueCase& c = GetParam();
  TableRegistry registry;
  // Storing under an empty value name creates the key while leaving it without a value called
  // kName, which is what the MissingValue case needs.
  if (c.keyExists) registry.SetValue(kLocalMachine, kKey, QString(), {});
  if (c.stored) registry.SetValue(kLocalMachine, kKey, kName, *c.stored);

  QString text = kCallerText;
  // The text is checked after failures too: a failed read must leave it empty and not with the
  // caller's text.
  EXPECT_EQ(GetKeyValue(registry, kLocalMachine, kKey, kName, text), c.expectedResult);
  EXPECT_EQ(text, c.expectedText);
}

// These two probe the 1024 byte limit: 1023 characters plus NUL fill it exactly, as do 1024
// without one, while 1024 plus NUL make 1025 bytes and the read fails.
const QString k1023(1023, 'a');
const QString k1024(1024, 'b');

// A string loses at most one trailing NUL, so the bytes a, b, 0, 0 become three characters. A
// DWord is read low byte first and unsigned: 4, 3, 2, 1 is 0x01020304, or 16909060. Another type
// succeeds without touching the text, unless it has zero bytes, which fails for strings too. The
// lambda's names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Values, GetKeyValueTest,
    ::testing::Values(
        KeyValueCase{"MissingKey", false, std::nullopt, false, ""},
        KeyValueCase{"MissingValue", true, std::nullopt, false, ""},
        KeyValueCase{"StringWithNul", true, RegistryValue{RegistryType::String, QByteArray("abc", 4)},
                     true, "abc"},
        KeyValueCase{"StringWithoutNul", true, RegistryValue{RegistryType::String, "abc"}, true,
                     "abc"},
        KeyValueCase{"OnlyTheLastNulIsCut", true,
                     RegistryValue{RegistryType::String, QByteArray("ab\0\0", 4)}, true,
                     QString::fromLatin1("ab\0", 3)},
        KeyValueCase{"JustANul", true, RegistryValue{RegistryType::String, QByteArray(1, '\0')},
                     true, ""},
        KeyValueCase{"ZeroBytes", true, RegistryValue{RegistryType::String, QByteArray()}, false,
                     ""},
        KeyValueCase{"FullBufferWithNul", true,
                     RegistryValue{RegistryType::String, k1023.toLatin1() + '\0'}, true, k1023},
        KeyValueCase{"FullBufferWithoutNul", true,
                     RegistryValue{RegistryType::String, k1024.toLatin1()}, true, k1024},
        KeyValueCase{"OverTheBuffer", true,
                     RegistryValue{RegistryType::String, k1024.toLatin1() + '\0'}, false, ""},
        KeyValueCase{"EightBitText", true,
                     RegistryValue{RegistryType::String, Bytes({'C', 0xE9, 0})}, true,
                     QString::fromLatin1("C\xE9")},
        KeyValueCase{"DWordFive", true, RegistryValue{RegistryType::DWord, Bytes({5, 0, 0, 0})},
                     true, "5"},
        KeyValueCase{"DWordLittleEndian", true,
                     RegistryValue{RegistryType::DWord, Bytes({4, 3, 2, 1})}, true, "16909060"},
        KeyValueCase{"DWordLargest", true,
                     RegistryValue{RegistryType::DWord, Bytes({0xFF, 0xFF, 0xFF, 0xFF})}, true,
                     "4294967295"},
        KeyValueCase{"DWordZero", true, RegistryValue{RegistryType::DWord, Bytes({0, 0, 0, 0})},
                     true, "0"},
        KeyValueCase{"OtherTypeKeepsCallerText", true,
                     RegistryValue{RegistryType::Other, Bytes({1, 2, 3})}, true, kCallerText},
        KeyValueCase{"OtherTypeOfZeroBytesFails", true,
                     RegistryValue{RegistryType::Other, QByteArray()}, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The root, the key path and the value name all differ in case from what was stored, so a
// case-sensitive comparison of any one of them fails the test.
TEST(GetKeyValueNamesTest, KeyAndValueNamesIgnoreCase) {
  TableRegistry registry;
  registry.SetString(kLocalMachine, "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "PATH", "/x");
  QString text;
  EXPECT_TRUE(GetKeyValue(registry, "hkey_local_machine", "software\\microsoft\\shared tools\\msinfo",
                          "path", text));
  EXPECT_EQ(text, "/x");
}

}  // namespace
}  // namespace halvex
