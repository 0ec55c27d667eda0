// The default log name search on real folders, and the separator repair.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "QtPrinters.h"
#include "log/DefaultLogPath.h"

namespace halvex {
namespace {

void Touch(const QString& path) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

struct SearchCase {
  const char* name;
  QStringList present;
  const char* expected;
};

void PrintTo(const SearchCase& c, std::ostream* out) { *out << c.name; }

class DefaultLogPathSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(DefaultLogPathSearch, TakesTheFirstFreeName) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const QString& name : GetParam().present) Touch(dir.filePath(name));
  EXPECT_EQ(DefaultLogPath(dir.path()), dir.path() + "/" + GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, DefaultLogPathSearch,
    ::testing::Values(
        SearchCase{"Empty", {}, "HalvexLog.txt"},
        SearchCase{"PlainTaken", {"HalvexLog.txt"}, "HalvexLog1.txt"},
        SearchCase{"PlainAndOneTaken", {"HalvexLog.txt", "HalvexLog1.txt"}, "HalvexLog2.txt"},
        SearchCase{"OnlyOneTaken", {"HalvexLog1.txt"}, "HalvexLog.txt"},
        SearchCase{"GapAfterTwo",
                   {"HalvexLog.txt", "HalvexLog1.txt", "HalvexLog2.txt", "HalvexLog4.txt"},
                   "HalvexLog3.txt"},
        SearchCase{"OtherNamesIgnored",
                   {"halvexlog.txt", "HalvexLog.TXT", "HalvexLog01.txt"},
                   "HalvexLog.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DefaultLogPath, FolderEndingInSeparatorGetsNoSecondOne) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  Touch(dir.filePath("HalvexLog.txt"));
  EXPECT_EQ(DefaultLogPath(dir.path() + "/"), dir.path() + "/HalvexLog1.txt");
}

TEST(DefaultLogPath, RootGivesASingleSeparator) {
  if (QFileInfo::exists("/HalvexLog.txt")) GTEST_SKIP() << "/HalvexLog.txt exists here";
  EXPECT_EQ(DefaultLogPath("/"), "/HalvexLog.txt");
}

// A folder whose lookups never say "file not found" (here a regular file
// standing in for the folder, or a name too long to look up) ends the search
// on the last of its 10,000 candidates.
TEST(DefaultLogPath, LookupsThatNeverReportNotFoundEndOnTheLastCandidate) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString notAFolder = dir.filePath("plain-file");
  Touch(notAFolder);
  const QString tooLong = dir.path() + "/" + QString(300, u'x');
  for (const QString& folder : {notAFolder, tooLong}) {
    EXPECT_EQ(DefaultLogPath(folder), folder + "/HalvexLog9999.txt");
  }
  EXPECT_EQ(kDefaultLogCandidates, 10000);
}

TEST(RepairDoubledSeparator, RemovesOneSeparatorOfTheFirstPairOnly) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"/tmp//a//b.txt", "/tmp/a//b.txt"},
      {"//HalvexLog.txt", "/HalvexLog.txt"},
      {"/a///b.txt", "/a//b.txt"},
      {"/a/b.txt", "/a/b.txt"},
      {"name.txt", "name.txt"},
      {"", ""},
      {"/a/b//", "/a/b/"},
  };
  for (const auto& c : cases) EXPECT_EQ(RepairDoubledSeparator(c.in), QString(c.out)) << c.in;
}

}  // namespace
}  // namespace halvex
