// The host list against real "lastping" files in temporary folders.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "hosts/HostList.h"

namespace halvex {
namespace {

QByteArray ReadBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray("<missing>");
  return file.readAll();
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

QString HostName(int n) { return QStringLiteral("host%1").arg(n); }

// Runs each test inside a fresh folder and puts the current directory back.
class HostListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    previous_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder_.path()));
  }
  void TearDown() override { QDir::setCurrent(previous_); }

  QString FilePath() const { return folder_.filePath(QString::fromLatin1(kHostListFileName)); }
  QByteArray FileBytes() const { return ReadBytes(FilePath()); }
  void SetFile(const QByteArray& bytes) const { WriteBytes(FilePath(), bytes); }

  QTemporaryDir folder_;
  QString previous_;
};

TEST_F(HostListTest, NoFileGivesOneBlankEntry) {
  QStringList entries;
  ReadHostList(entries);
  EXPECT_EQ(entries, QStringList{QString()});
  EXPECT_FALSE(QFile::exists(FilePath())) << "reading must not create the file";
}

TEST_F(HostListTest, ReadBlanksEntryZeroOfAFilledList) {
  QStringList entries{"typed", "kept1", "kept2"};
  ReadHostList(entries);
  EXPECT_EQ(entries, (QStringList{"", "kept1", "kept2"}));
}

TEST_F(HostListTest, FirstHostCreatesTheFileWithABlankLineAndTheHost) {
  QStringList entries;
  ReadHostList(entries);
  EXPECT_EQ(RememberHost(entries, "A"), 1);
  EXPECT_EQ(entries, (QStringList{"", "A"}));
  EXPECT_EQ(FileBytes(), QByteArray("\r\nA\r\n"));
}

TEST_F(HostListTest, KnownHostIsSelectedAndNothingIsWritten) {
  QStringList entries;
  RememberHost(entries, "A");
  RememberHost(entries, "B");
  // Line 1 is never shown and every rewrite blanks it: a marker there
  // shows whether the file was written again.
  const QByteArray marked("marker\r\nB\r\nA\r\n");
  SetFile(marked);

  EXPECT_EQ(RememberHost(entries, "A"), 2);
  EXPECT_EQ(entries, (QStringList{"", "B", "A"}));
  EXPECT_EQ(FileBytes(), marked);

  EXPECT_EQ(RememberHost(entries, "B"), 1);
  EXPECT_EQ(FileBytes(), marked);
}

TEST_F(HostListTest, CaseAndBlanksMakeDifferentHosts) {
  QStringList entries;
  const QStringList hosts{"example", "Example", " example", "example ", "ex ample"};
  for (const QString& host : hosts) EXPECT_EQ(RememberHost(entries, host), 1) << host.toStdString();
  EXPECT_EQ(entries, (QStringList{"", "ex ample", "example ", " example", "Example", "example"}));
  EXPECT_EQ(FileBytes(), QByteArray("\r\nex ample\r\nexample \r\n example\r\nExample\r\nexample\r\n"));
}

TEST_F(HostListTest, TwentyFiveHostsKeepTheNewestTwentyFour) {
  QStringList entries;
  ReadHostList(entries);
  for (int n = 1; n <= 25; ++n) {
    ASSERT_EQ(RememberHost(entries, HostName(n)), 1);
    ASSERT_EQ(entries.size(), std::min(n + 1, 25));
  }
  QStringList expected{QString()};
  QByteArray expectedFile("\r\n");
  for (int n = 25; n >= 2; --n) {
    expected.append(HostName(n));
    expectedFile += HostName(n).toLatin1() + "\r\n";
  }
  EXPECT_EQ(entries, expected);
  EXPECT_EQ(FileBytes(), expectedFile);
  EXPECT_EQ(FileBytes().count("\r\n"), 25);

  // A fresh list read from that file holds the same entries.
  QStringList reread;
  ReadHostList(reread);
  EXPECT_EQ(reread, expected);
}

TEST_F(HostListTest, KnownHostKeepsItsPosition) {
  QStringList entries;
  for (const char* host : {"A", "B", "C"}) RememberHost(entries, host);
  EXPECT_EQ(RememberHost(entries, "B"), 2);
  EXPECT_EQ(entries, (QStringList{"", "C", "B", "A"}));
}

TEST_F(HostListTest, LastOfTwoMatchesWins) {
  // Only a hand-edited file can hold a host twice.
  const QByteArray twice("\r\nA\r\nB\r\nA\r\n");
  SetFile(twice);
  QStringList entries;
  EXPECT_EQ(RememberHost(entries, "A"), 3);
  EXPECT_EQ(entries, (QStringList{"", "A", "B", "A"}));
  EXPECT_EQ(FileBytes(), twice);
}

TEST_F(HostListTest, EmptyHostMatchesTheBlankEntry) {
  QStringList entries;
  EXPECT_EQ(RememberHost(entries, QString()), 0);
  EXPECT_FALSE(QFile::exists(FilePath()));

  SetFile("\r\nA\r\n");
  EXPECT_EQ(RememberHost(entries, QString()), 0);
  EXPECT_EQ(entries, (QStringList{"", "A"}));
  EXPECT_EQ(FileBytes(), QByteArray("\r\nA\r\n"));
}

TEST_F(HostListTest, HandEditedFirstLineIsNeverShownAndBlankedByTheNextWrite) {
  SetFile("not a host\r\nA\r\n");
  QStringList entries;
  ReadHostList(entries);
  EXPECT_EQ(entries, (QStringList{"", "A"}));

  EXPECT_EQ(RememberHost(entries, "B"), 1);
  EXPECT_EQ(FileBytes(), QByteArray("\r\nB\r\nA\r\n"));
}

TEST_F(HostListTest, EmptyLineEndsTheHostsAndTheNextWriteDropsTheRest) {
  SetFile("\r\nA\r\nB\r\n\r\nC\r\nD\r\n");
  QStringList entries;
  ReadHostList(entries);
  EXPECT_EQ(entries, (QStringList{"", "A", "B"}));

  EXPECT_EQ(RememberHost(entries, "C"), 1);
  EXPECT_EQ(entries, (QStringList{"", "C", "A", "B"}));
  EXPECT_EQ(FileBytes(), QByteArray("\r\nC\r\nA\r\nB\r\n"));
}

TEST_F(HostListTest, LineEndsOfEveryKindAreRead) {
  // CR alone, LF alone and a last line without an end all end a host.
  SetFile("\rA\nB\r\nC");
  QStringList entries;
  ReadHostList(entries);
  EXPECT_EQ(entries, (QStringList{"", "A", "B", "C"}));
}

TEST_F(HostListTest, LongerFileShowsTwentyFiveHostsAndStaysAtTwentySixLines) {
  QByteArray bytes("\r\n");
  for (int n = 1; n <= 30; ++n) bytes += HostName(n).toLatin1() + "\r\n";
  SetFile(bytes);

  QStringList entries;
  ReadHostList(entries);
  ASSERT_EQ(entries.size(), 26);
  EXPECT_EQ(entries[1], HostName(1));
  EXPECT_EQ(entries[25], HostName(25));

  for (const char* host : {"new1", "new2"}) {
    EXPECT_EQ(RememberHost(entries, host), 1);
    EXPECT_EQ(entries.size(), 26);
    EXPECT_EQ(FileBytes().count("\r\n"), 26);
  }
  // Each addition removed only the entry at 25, so host25 (line 26 of the
  // long file) stays last while the hosts before it make room.
  EXPECT_EQ(entries[1], "new2");
  EXPECT_EQ(entries[2], "new1");
  EXPECT_EQ(entries[3], HostName(1));
  EXPECT_EQ(entries[24], HostName(22));
  EXPECT_EQ(entries[25], HostName(25));
  EXPECT_TRUE(FileBytes().endsWith(HostName(22).toLatin1() + "\r\n" + HostName(25).toLatin1() + "\r\n"));
}

TEST_F(HostListTest, ShorterFileReplacesByPositionAndKeepsLaterEntries) {
  QStringList entries{"", "old1", "old2", "old3"};
  SetFile("\r\nX\r\n");
  ReadHostList(entries);
  EXPECT_EQ(entries, (QStringList{"", "X", "old2", "old3"}));
}

TEST_F(HostListTest, MovedToAFolderWithoutHostListWritesTheWholeListThere) {
  QStringList entries;
  for (const char* host : {"A", "B"}) RememberHost(entries, host);

  QTemporaryDir other;
  ASSERT_TRUE(other.isValid());
  ASSERT_TRUE(QDir::setCurrent(other.path()));
  const QString otherFile = other.filePath(QString::fromLatin1(kHostListFileName));

  ReadHostList(entries);
  EXPECT_EQ(entries, (QStringList{"", "B", "A"}));
  EXPECT_FALSE(QFile::exists(otherFile));

  EXPECT_EQ(RememberHost(entries, "C"), 1);
  EXPECT_EQ(ReadBytes(otherFile), QByteArray("\r\nC\r\nB\r\nA\r\n"));
  EXPECT_EQ(FileBytes(), QByteArray("\r\nB\r\nA\r\n")) << "the first folder's file is left alone";
}

TEST_F(HostListTest, FailingWriteStillUpdatesTheList) {
  // A folder in the file's place makes every open for writing fail.
  ASSERT_TRUE(QDir(folder_.path()).mkdir(QString::fromLatin1(kHostListFileName)));
  QStringList entries{"", "A"};
  EXPECT_EQ(RememberHost(entries, "B"), 1);
  EXPECT_EQ(entries, (QStringList{"", "B", "A"}));
  EXPECT_TRUE(QFileInfo(FilePath()).isDir());
}

// The file holds 8-bit text: a host with characters outside the code page
// comes back as '?' and must still be found, not added at every start.
TEST_F(HostListTest, HostOutsideTheCodePageIsFoundAgainAfterTheFileRoundTrip) {
  const QString host = QString::fromUtf8("\xe4\xbe\x8b.test");  // "例.test"
  QStringList entries;
  ReadHostList(entries);
  EXPECT_EQ(RememberHost(entries, host), 1);
  EXPECT_EQ(FileBytes(), "\r\n?.test\r\n");
  for (int start = 0; start < 3; ++start) {
    QStringList fresh;  // the next program start
    ReadHostList(fresh);
    EXPECT_EQ(RememberHost(fresh, host), 1);
    EXPECT_EQ(fresh, (QStringList{QString(), "?.test"}));
  }
  EXPECT_EQ(FileBytes(), "\r\n?.test\r\n");
  // Latin-1 letters are held exactly and still compared exactly.
  QStringList entries2;
  EXPECT_EQ(RememberHost(entries2, QString::fromUtf8("h\xc3\xb6st")), 1);
  EXPECT_EQ(RememberHost(entries2, QString::fromUtf8("H\xc3\x96ST")), 1);
  EXPECT_EQ(FileBytes(), "\r\nH\xd6ST\r\nh\xf6st\r\n?.test\r\n");
}

// A hand-edited file with control characters in a host: none reaches the
// list, and the next write leaves them out.
TEST_F(HostListTest, ControlCharactersInTheFileNeverReachTheList) {
  SetFile("\r\nhost\x1b[2J\r\nta\tb\x7f\r\nplain\r\n");
  QStringList entries;
  ReadHostList(entries);
  EXPECT_EQ(entries, (QStringList{QString(), "host[2J", "tab", "plain"}));
  EXPECT_EQ(RememberHost(entries, "new"), 1);
  EXPECT_EQ(FileBytes(), "\r\nnew\r\nhost[2J\r\ntab\r\nplain\r\n");
}

}  // namespace
}  // namespace halvex
