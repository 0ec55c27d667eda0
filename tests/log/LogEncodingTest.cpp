// The log in the locale's character set: under a UTF-8 locale every date,
// time and host text reaches the file intact; under the C locale the file
// stays 8-bit Latin-1; ASCII records are the same bytes under both.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "QtPrinters.h"
#include "log/LogRecords.h"
#include "log/LogWriter.h"
#include "platform/TextEncoding.h"
#include "support/Locales.h"

namespace halvex {
namespace {

using test::ScopedLocale;

const QDateTime kWhen(QDate(2026, 12, 16), QTime(15, 30, 5));

RunParameters Parameters(const QString& host) {
  RunParameters p;
  p.host = host;
  p.hostIp = "127.0.0.1";
  p.bytes2Send = "32";
  p.timeOut = "1000";
  p.delayCount = "0";
  return p;
}

// Appends the record through the log writer and reads the file back.
QByteArray WrittenAndReadBack(const QByteArray& record) {
  QTemporaryDir folder;
  const QString path = folder.filePath("HalvexLog.txt");
  LogWriter writer;
  EXPECT_TRUE(writer.Append(path, record));
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return file.readAll();
}

// The third line of a run header: "Last Halvex was Started at ...".
QString StartLine(const QString& header) { return header.split(QStringLiteral("\r\n")).value(2); }

class GeneratedLocale : public ::testing::Test {
 protected:
  QString Folder(const char* source) {
    QString why;
    const QString folder =
        test::GeneratedLocaleFolder(QString::fromLatin1(source), QStringLiteral("UTF-8"), &why);
    EXPECT_FALSE(folder.isEmpty()) << why.toStdString();
    return folder;
  }
};

TEST_F(GeneratedLocale, JapaneseHeaderAndHostRoundTripInUtf8) {
  const QString folder = Folder("ja_JP");
  ASSERT_FALSE(folder.isEmpty());
  ScopedLocale japanese(QStringLiteral("ja_JP.UTF-8"), folder);
  ASSERT_TRUE(japanese.Ok());
  const QString host = QString::fromUtf8("\xe4\xbe\x8b.\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88");
  const QByteArray bytes =
      WrittenAndReadBack(RunHeader(kWhen, Regional::FromCLocale(), Parameters(host)));

  // 2026年12月16日 - 15時30分05秒, as the locale writes its short date and long time.
  const QByteArray startLine =
      "Last Halvex was Started at 2026\xe5\xb9\xb4"
      "12\xe6\x9c\x88"
      "16\xe6\x97\xa5 - "
      "15\xe6\x99\x82"
      "30\xe5\x88\x86"
      "05\xe7\xa7\x92\r\n";
  EXPECT_TRUE(bytes.contains(startLine)) << bytes.toStdString();
  EXPECT_TRUE(bytes.contains("Ping to : '" + host.toUtf8() + "'    IP Address :127.0.0.1"))
      << bytes.toStdString();
  EXPECT_FALSE(bytes.contains('?')) << bytes.toStdString();
  const QString read = FromFileText(bytes);
  EXPECT_EQ(StartLine(read), QString::fromUtf8(startLine).chopped(2));
  EXPECT_TRUE(read.contains(host));
}

TEST_F(GeneratedLocale, ArabicTimeKeepsItsPmMark) {
  const QString folder = Folder("ar_EG");
  ASSERT_FALSE(folder.isEmpty());
  ScopedLocale arabic(QStringLiteral("ar_EG.UTF-8"), folder);
  ASSERT_TRUE(arabic.Ok());
  const Regional regional = Regional::FromCLocale();
  const QString line = StartLine(FromFileText(
      WrittenAndReadBack(RunHeader(kWhen, regional, Parameters(QStringLiteral("127.0.0.1"))))));
  // "16 <Dec>, 2026 - <zone> 03:30:05 <PM>": the locale's abbreviated month
  // (U+062F U+064A U+0633), no zone name for a local time, and its PM mark
  // (U+0645).
  EXPECT_EQ(line,
            QString::fromUtf8("Last Halvex was Started at 16 \xd8\xaf\xd9\x8a\xd8\xb3, 2026 -  "
                              "03:30:05 \xd9\x85"));
}

// Without a UTF-8 locale the file keeps today's 8-bit text: what Latin-1
// cannot hold becomes '?'.
TEST(LogEncoding, CLocaleKeepsLatin1) {
  ScopedLocale plain(QStringLiteral("C"));
  ASSERT_TRUE(plain.Ok());
  Regional regional;
  regional.shortDateFormat = QString::fromUtf8("%Y\xe5\xb9\xb4%m\xe6\x9c\x88%d\xe6\x97\xa5");
  const QByteArray bytes =
      WrittenAndReadBack(RunHeader(kWhen, regional, Parameters(QString::fromUtf8("h\xc3\xb6st"))));
  EXPECT_TRUE(bytes.contains("Last Halvex was Started at 2026?12?16? - 15:30:05\r\n"))
      << bytes.toStdString();
  EXPECT_TRUE(bytes.contains("Ping to : 'h\xf6st'")) << bytes.toStdString();
}

// Every record with ASCII texts is the same bytes under a UTF-8 locale as
// under the C locale.
TEST(LogEncoding, AsciiRecordsAreTheSameBytesUnderEitherLocale) {
  const Regional regional;
  const RunParameters p = Parameters(QStringLiteral("example.test"));
  auto records = [&] {
    return RunHeader(kWhen, regional, p) +
           ErrorStartRecord(QStringLiteral("Request Timed Out."), kWhen, regional) +
           RecoveryRecord(kWhen, regional, 11) +
           RunFooter(kWhen, regional, p, 48, 46, QStringLiteral("2"), QStringLiteral("4.1667%"),
                     true);
  };
  QByteArray underC;
  QByteArray underUtf8;
  {
    ScopedLocale plain(QStringLiteral("C"));
    ASSERT_TRUE(plain.Ok());
    underC = records();
  }
  {
    ScopedLocale utf8(QStringLiteral("C.UTF-8"));
    ASSERT_TRUE(utf8.Ok());
    ASSERT_EQ(SystemTextEncoding(), TextEncoding::Utf8);
    underUtf8 = records();
  }
  EXPECT_EQ(underUtf8, underC);
  EXPECT_TRUE(underC.contains("Last Halvex was Started at 12/16/26 - 15:30:05\r\n"));
}

}  // namespace
}  // namespace halvex
