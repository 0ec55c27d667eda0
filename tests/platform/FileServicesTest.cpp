#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "platform/FileServices.h"

namespace halvex {
namespace {

class FileServicesTest : public ::testing::Test {
 protected:
  QString In(const QString& name) const { return QDir(folder.path()).filePath(name); }
  void Write(const QString& name, const QByteArray& bytes) {
    QFile file(In(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  QTemporaryDir folder;
};

TEST_F(FileServicesTest, LookupTellsMissingFileFromMissingFolder) {
  Write("here.txt", "x");
  EXPECT_EQ(FileTimeLookup(In("here.txt")), 0);
  EXPECT_EQ(FileTimeLookup(folder.path()), 0);
  EXPECT_EQ(FileTimeLookup(In("absent.txt")), FailureCode::FileNotFound);
  EXPECT_EQ(FileTimeLookup(In("no/such/file.txt")), FailureCode::PathNotFound);
  EXPECT_EQ(FileTimeLookup(In("here.txt/below.txt")), FailureCode::PathNotFound);
  EXPECT_EQ(FileTimeLookup(""), FailureCode::BadFileNameOrNumber);
  EXPECT_EQ(FileTimeLookup(In(QString(300, u'n'))), FailureCode::BadFileNameOrNumber);
}

TEST_F(FileServicesTest, MakeDirectoryCodes) {
  EXPECT_EQ(MakeDirectory(In("new")), 0);
  EXPECT_EQ(MakeDirectory(In("new")), FailureCode::PathFileAccessError);
  EXPECT_EQ(MakeDirectory(In("missing/deeper")), FailureCode::PathNotFound);
}

TEST_F(FileServicesTest, DescriptionsAreTheClassicTexts) {
  EXPECT_EQ(FailureDescription(53), "File not found");
  EXPECT_EQ(FailureDescription(52), "Bad file name or number");
  EXPECT_EQ(FailureDescription(76), "Path not found");
  EXPECT_EQ(FailureDescription(75), "Path/File access error");
}

TEST_F(FileServicesTest, LinesEndAtCrCrLfOrLf) {
  Write("lines", "a\r\nb\rc\nd\r\n\r\ne");
  const ReadResult all = ReadLines(In("lines"), 100);
  EXPECT_EQ(all.code, 0);
  EXPECT_EQ(all.lines, (QList<QByteArray>{"a", "b", "c", "d", "", "e"}));
  EXPECT_EQ(ReadLines(In("lines"), 2).lines, (QList<QByteArray>{"a", "b"}));
  EXPECT_EQ(ReadLines(In("absent"), 5).code, FailureCode::FileNotFound);
}

TEST_F(FileServicesTest, WrittenLinesEndInCrLfAndAppendsAdd) {
  ASSERT_EQ(WriteLines(In("out"), {"", "host"}), 0);
  ASSERT_EQ(AppendToFile(In("out"), "more"), 0);
  QFile file(In("out"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "\r\nhost\r\nmore");
  EXPECT_EQ(AppendToFile(In("gone/out"), "x"), FailureCode::PathNotFound);
}

TEST_F(FileServicesTest, TextIsEightBit) {
  EXPECT_EQ(To8Bit(QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac")), QByteArray("caf\xe9 ?"));
  EXPECT_EQ(From8Bit(QByteArray("caf\xe9")), QString::fromUtf8("caf\xc3\xa9"));
}

}  // namespace
}  // namespace halvex
