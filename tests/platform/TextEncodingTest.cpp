// The character set of text files: chosen from the locale, UTF-8 or Latin-1,
// with ASCII the same bytes either way.
#include <gtest/gtest.h>

#include <QDateTime>

#include "platform/Regional.h"
#include "platform/TextEncoding.h"
#include "support/Locales.h"

namespace halvex {
namespace {

using test::ScopedLocale;

struct CodesetCase {
  const char* codeset;
  TextEncoding expected;
};

TEST(TextEncoding, OnlyAUtf8CodesetGivesUtf8) {
  const CodesetCase cases[] = {
      {"UTF-8", TextEncoding::Utf8},
      {"utf-8", TextEncoding::Utf8},
      {"UTF8", TextEncoding::Utf8},
      {"utf8", TextEncoding::Utf8},
      {"ANSI_X3.4-1968", TextEncoding::Latin1},
      {"ISO-8859-1", TextEncoding::Latin1},
      {"ISO-8859-15", TextEncoding::Latin1},
      {"EUC-JP", TextEncoding::Latin1},
      {"UTF-16", TextEncoding::Latin1},
      {"", TextEncoding::Latin1},
      {nullptr, TextEncoding::Latin1},
  };
  for (const CodesetCase& c : cases)
    EXPECT_EQ(TextEncodingOfCodeset(c.codeset), c.expected) << (c.codeset ? c.codeset : "null");
}

TEST(TextEncoding, FollowsTheLocaleInForce) {
  {
    ScopedLocale utf8(QStringLiteral("C.UTF-8"));
    ASSERT_TRUE(utf8.Ok());
    EXPECT_EQ(SystemTextEncoding(), TextEncoding::Utf8);
    EXPECT_EQ(ToFileText(QString::fromUtf8("\xe5\xb9\xb4")), QByteArray("\xe5\xb9\xb4"));
  }
  {
    ScopedLocale plain(QStringLiteral("C"));
    ASSERT_TRUE(plain.Ok());
    EXPECT_EQ(SystemTextEncoding(), TextEncoding::Latin1);
    EXPECT_EQ(ToFileText(QString::fromUtf8("\xe5\xb9\xb4")), QByteArray("?"));
  }
  {
    ScopedLocale posix(QStringLiteral("POSIX"));
    ASSERT_TRUE(posix.Ok());
    EXPECT_EQ(SystemTextEncoding(), TextEncoding::Latin1);
  }
}

TEST(TextEncoding, AsciiIsTheSameBytesEitherWay) {
  QByteArray ascii;
  for (int c = 1; c < 128; ++c) ascii.append(static_cast<char>(c));
  const QString text = QString::fromLatin1(ascii);
  for (const TextEncoding encoding : {TextEncoding::Latin1, TextEncoding::Utf8}) {
    EXPECT_EQ(EncodeText(text, encoding), ascii);
    EXPECT_EQ(DecodeText(ascii, encoding), text);
  }
}

struct TextCase {
  const char* name;
  QString text;
  QByteArray latin1;  // what the file holds under a Latin-1 locale
  QByteArray utf8;    // ... and under a UTF-8 one
};

TEST(TextEncoding, EncodesEachCharacterSet) {
  const TextCase cases[] = {
      {"Latin-1 letter", QString::fromUtf8("h\xc3\xb6st"), "h\xf6st", "h\xc3\xb6st"},
      {"CJK date",
       QString::fromUtf8("2026\xe5\xb9\xb4"
                         "12\xe6\x9c\x88"),
       "2026?12?",
       "2026\xe5\xb9\xb4"
       "12\xe6\x9c\x88"},
      {"Arabic PM mark", QString::fromUtf8("03:30:05 \xd9\x85"), "03:30:05 ?", "03:30:05 \xd9\x85"},
      {"outside the BMP", QString::fromUtf8("\xf0\x9f\x98\x80"), "??", "\xf0\x9f\x98\x80"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(EncodeText(c.text, TextEncoding::Latin1), c.latin1) << c.name;
    EXPECT_EQ(EncodeText(c.text, TextEncoding::Utf8), c.utf8) << c.name;
    EXPECT_EQ(DecodeText(c.utf8, TextEncoding::Utf8), c.text) << c.name;
  }
}

// A file written under a Latin-1 locale (or by the program's earlier
// versions) is read under a UTF-8 locale without replacement characters.
TEST(TextEncoding, BytesThatAreNotUtf8AreReadAsLatin1) {
  EXPECT_EQ(DecodeText("h\xf6st", TextEncoding::Utf8), QString::fromUtf8("h\xc3\xb6st"));
  EXPECT_EQ(DecodeText("caf\xe9\xc3", TextEncoding::Utf8),
            QString::fromUtf8("caf\xc3\xa9\xc3\x83"));
  EXPECT_EQ(DecodeText("h\xc3\xb6st", TextEncoding::Latin1),
            QString::fromUtf8("h\xc3\x83\xc2\xb6st"));
}

// The regional formats come from the C library in the locale's character
// set: under a Latin-1 locale its month names are Latin-1 bytes.
TEST(TextEncoding, RegionalTextOfALatin1LocaleIsReadAsLatin1) {
  QString why;
  const QString folder =
      test::GeneratedLocaleFolder(QStringLiteral("de_DE"), QStringLiteral("ISO-8859-1"), &why);
  ASSERT_FALSE(folder.isEmpty()) << why.toStdString();
  ScopedLocale german(QStringLiteral("de_DE.ISO-8859-1"), folder);
  ASSERT_TRUE(german.Ok());
  EXPECT_EQ(SystemTextEncoding(), TextEncoding::Latin1);
  Regional regional = Regional::FromCLocale();
  EXPECT_EQ(regional.shortDateFormat, "%d.%m.%Y");
  regional.shortDateFormat = QStringLiteral("%d. %B %Y");
  const QDateTime march(QDate(2026, 3, 7), QTime(9, 5, 1));
  EXPECT_EQ(FormatShortDate(march, regional), QString::fromUtf8("07. M\xc3\xa4rz 2026"));
  EXPECT_EQ(ToFileText(FormatShortDate(march, regional)), QByteArray("07. M\xe4rz 2026"));
}

}  // namespace
}  // namespace halvex
