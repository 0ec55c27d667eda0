// The chooser's file logic without the dialog: folder part, folder creation,
// current directory and refusals; and the listings its lists show.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "QtPrinters.h"
#include "log/LogFileChoice.h"
#include "log/VolumeFolders.h"
#include "platform/FileServices.h"

namespace halvex {
namespace {

// Puts the current directory back after each test.
class InTempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.isValid());
    root_ = QFileInfo(temp_.path()).canonicalFilePath();
    ASSERT_EQ(ChangeDirectory(root_), 0);
  }
  void TearDown() override { ChangeDirectory(saved_); }

  const QString saved_ = CurrentDirectory();
  QTemporaryDir temp_;
  QString root_;
};

TEST(DirectoryPart, TextBeforeTheLastSeparator) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"/tmp/x/a.txt", "/tmp/x"},     {"a.txt", ""}, {"/a.txt", "/"}, {"//HalvexLog.txt", "/"},
      {"/tmp//a//b.txt", "/tmp//a/"}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DirectoryPart(c.in), QString(c.out)) << c.in;
}

using ChooseLogFileTest = InTempFolder;

TEST_F(ChooseLogFileTest, ExistingFolderIsTakenAndBecomesCurrent) {
  ASSERT_TRUE(QDir(root_).mkdir("logs"));
  const LogFileChoice choice = ChooseLogFile(root_ + "/logs/run.txt");
  EXPECT_TRUE(choice.taken);
  EXPECT_EQ(choice.path, root_ + "/logs/run.txt");
  EXPECT_EQ(CurrentDirectory(), root_ + "/logs");
  EXPECT_FALSE(QFileInfo::exists(choice.path)) << "the file is made by the first record";
}

TEST_F(ChooseLogFileTest, NewFolderWithExistingParentIsCreated) {
  const LogFileChoice choice = ChooseLogFile(root_ + "/fresh/run.txt");
  EXPECT_TRUE(choice.taken);
  EXPECT_TRUE(QFileInfo(root_ + "/fresh").isDir());
  EXPECT_EQ(CurrentDirectory(), root_ + "/fresh");
}

TEST_F(ChooseLogFileTest, MissingParentIsRefusedAsPathNotFound) {
  ASSERT_EQ(ChangeDirectory(QDir::rootPath()), 0);
  const LogFileChoice choice = ChooseLogFile(root_ + "/missing/deeper/run.txt");
  EXPECT_FALSE(choice.taken);
  EXPECT_EQ(choice.failureCode, FailureCode::PathNotFound);
  EXPECT_EQ(FailureDescription(choice.failureCode), "Path not found");
  EXPECT_FALSE(QFileInfo::exists(root_ + "/missing"));
  EXPECT_EQ(CurrentDirectory(), QDir::rootPath()) << "no folder to move into";
}

TEST_F(ChooseLogFileTest, UnusableNameIsRefusedAfterItsSideEffects) {
  const LogFileChoice choice = ChooseLogFile(root_ + "/made/" + QString(300, u'n') + ".txt");
  EXPECT_FALSE(choice.taken);
  EXPECT_EQ(choice.failureCode, FailureCode::BadFileNameOrNumber);
  EXPECT_EQ(FailureDescription(choice.failureCode), "Bad file name or number");
  EXPECT_TRUE(QFileInfo(root_ + "/made").isDir());
  EXPECT_EQ(CurrentDirectory(), root_ + "/made");
}

TEST_F(ChooseLogFileTest, EmptyNameIsRefusedAsBadName) {
  const LogFileChoice choice = ChooseLogFile("");
  EXPECT_FALSE(choice.taken);
  EXPECT_EQ(choice.failureCode, FailureCode::BadFileNameOrNumber);
}

TEST_F(ChooseLogFileTest, NoNameAfterTheSeparatorOrAFolderNameIsRefusedAsBadName) {
  // None of these can ever be opened as a file: the records would only wait.
  ASSERT_TRUE(QDir(root_).mkdir("existing"));
  const struct {
    QString typed;
    QString current;  // where OK leaves the current directory
  } cases[] = {
      {root_ + "/logs/", root_ + "/logs"},          // new folder, no name
      {root_ + "/existing/", root_ + "/existing"},  // existing folder, no name
      {root_ + "/existing", root_},                 // the name is a folder
      {"existing", root_},                          // the same, typed relative
      {root_ + "/existing/.", root_ + "/existing"},
      {"/", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    ASSERT_EQ(ChangeDirectory(root_), 0);
    const LogFileChoice choice = ChooseLogFile(c.typed);
    EXPECT_FALSE(choice.taken);
    EXPECT_EQ(choice.failureCode, FailureCode::BadFileNameOrNumber);
    EXPECT_EQ(CurrentDirectory(), c.current) << "the move happens before the check";
  }
  EXPECT_TRUE(QFileInfo(root_ + "/logs").isDir()) << "a folder made on the way stays";
}

TEST_F(ChooseLogFileTest, NameWithoutFolderIsTakenInTheCurrentDirectory) {
  const LogFileChoice choice = ChooseLogFile("plain.txt");
  EXPECT_TRUE(choice.taken);
  EXPECT_EQ(choice.path, root_ + "/plain.txt");
  EXPECT_EQ(CurrentDirectory(), root_);
}

TEST_F(ChooseLogFileTest, RelativeNameStaysWhereItWasTypedAfterTheMove) {
  const LogFileChoice choice = ChooseLogFile("sub/run.txt");
  EXPECT_TRUE(choice.taken);
  EXPECT_EQ(choice.path, root_ + "/sub/run.txt");
  EXPECT_EQ(CurrentDirectory(), root_ + "/sub");
  EXPECT_FALSE(QFileInfo::exists(root_ + "/sub/sub"));
}

TEST_F(ChooseLogFileTest, DoubledSeparatorsAreRepairedOnceInThePath) {
  const LogFileChoice choice = ChooseLogFile(root_ + "//a//b.txt");
  EXPECT_TRUE(choice.taken);
  EXPECT_EQ(choice.path, root_ + "/a//b.txt");
  EXPECT_TRUE(QFileInfo(root_ + "/a").isDir());
}

TEST(FolderChain, EveryFolderFromTheRootDown) {
  EXPECT_EQ(FolderChain("/a/b"), (QStringList{"/", "/a", "/a/b"}));
  EXPECT_EQ(FolderChain("/"), (QStringList{"/"}));
  EXPECT_EQ(FolderChain("/a//b/"), (QStringList{"/", "/a", "/a/b"}));
}

using VolumeFoldersTest = InTempFolder;

TEST_F(VolumeFoldersTest, ListsTextFilesAndVisibleSubfoldersByName) {
  for (const char* name : {"b.txt", "A.TXT", "c.log", ".hidden.txt"}) {
    QFile file(root_ + "/" + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  for (const char* name : {"zeta", "Alpha", "folder.txt", ".secret"}) {
    ASSERT_TRUE(QDir(root_).mkdir(name));
  }
  EXPECT_EQ(MatchingFiles(root_, "*.txt"), (QStringList{"A.TXT", "b.txt"}));
  EXPECT_EQ(Subfolders(root_),
            (QStringList{root_ + "/Alpha", root_ + "/folder.txt", root_ + "/zeta"}));
  EXPECT_TRUE(FolderReadable(root_));
  EXPECT_FALSE(FolderReadable(root_ + "/b.txt"));
  EXPECT_FALSE(FolderReadable(root_ + "/absent"));
}

TEST_F(VolumeFoldersTest, CurrentDirectoryCountsOnlyOnItsOwnVolume) {
  const QString volume = VolumeRootOf(root_);
  EXPECT_TRUE(VolumeRoots().contains(volume));
  EXPECT_EQ(VolumeCurrentDirectory(volume), root_);
  EXPECT_EQ(VolumeCurrentDirectory("/no-such-volume"), "/no-such-volume");
}

}  // namespace
}  // namespace halvex
