// The default log name search on real folders, and the separator repair.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <thread>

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

QByteArray Bytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void Append(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::Append));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// Each window's default name exists from its load on, so the next window's
// search passes it; given back unwritten, it is gone again.
TEST(DefaultLogReservation, EachReservationTakesTheNextNameAndGivesItBackEmpty) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  DefaultLogReservation first;
  DefaultLogReservation second;
  EXPECT_EQ(first.Reserve(dir.path()), dir.filePath("HalvexLog.txt"));
  EXPECT_EQ(Bytes(dir.filePath("HalvexLog.txt")), "");
  EXPECT_EQ(second.Reserve(dir.path()), dir.filePath("HalvexLog1.txt"));
  EXPECT_TRUE(first.Holds(dir.filePath("HalvexLog.txt")));
  EXPECT_FALSE(first.Holds(dir.filePath("HalvexLog1.txt")));

  first.Release();
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("HalvexLog.txt")));
  EXPECT_FALSE(first.Holds(dir.filePath("HalvexLog.txt")));
  second.Release();
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("HalvexLog1.txt")));
  second.Release();  // twice is harmless
}

// Only an untouched file of this window's own is removed: one that got a
// record, or another file that took its name since, stays.
TEST(DefaultLogReservation, ReleaseKeepsAWrittenOrForeignFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("HalvexLog.txt");
  {
    DefaultLogReservation written;
    ASSERT_EQ(written.Reserve(dir.path()), path);
    Append(path, "\r\n");
    written.Release();
    EXPECT_EQ(Bytes(path), "\r\n");
    ASSERT_TRUE(QFile::remove(path));
  }
  {
    DefaultLogReservation replaced;
    ASSERT_EQ(replaced.Reserve(dir.path()), path);
    // The reserved file lives on under another name, so the new file at
    // its name cannot get its inode.
    ASSERT_EQ(::link(QFile::encodeName(path).constData(),
                     QFile::encodeName(dir.filePath("kept.txt")).constData()),
              0);
    ASSERT_TRUE(QFile::remove(path));
    Touch(path);
    replaced.Release();
    EXPECT_TRUE(QFileInfo::exists(path)) << "another program's empty file was removed";
  }
}

// Where nothing can be created the search's name is used as it is.
TEST(DefaultLogReservation, FolderWithoutRoomGivesTheNameUnreserved) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString missing = dir.filePath("missing");
  // A missing folder, and one whose names look free but where no file can
  // be made.
  for (const QString& folder : {missing, QStringLiteral("/proc")}) {
    DefaultLogReservation reservation;
    const QString path = reservation.Reserve(folder);
    EXPECT_EQ(path, DefaultLogPath(folder));
    EXPECT_FALSE(reservation.Holds(path));
    EXPECT_FALSE(QFileInfo::exists(path));
  }
  EXPECT_EQ(DefaultLogPath("/proc"), "/proc/HalvexLog.txt");
  EXPECT_FALSE(QFileInfo::exists(missing));
}

// Where nothing can be created, the search goes on in the fallback folder,
// which is made for this user only; a fallback that cannot be made either
// leaves the first search's name, unreserved.
TEST(DefaultLogReservation, FolderWithoutRoomReservesInTheFallbackFolder) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString fallback = dir.filePath("state/halvex");
  DefaultLogReservation reservation;
  const QString path = reservation.Reserve(QStringLiteral("/proc"), fallback);
  EXPECT_EQ(path, fallback + "/HalvexLog.txt");
  EXPECT_TRUE(reservation.Holds(path));
  EXPECT_TRUE(QFileInfo(path).isFile());
  EXPECT_EQ(
      QFileInfo(fallback).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser |
                                            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner),
      QFile::Permissions());

  DefaultLogReservation second;
  EXPECT_EQ(second.Reserve(QStringLiteral("/proc"), fallback), fallback + "/HalvexLog1.txt");
  second.Release();

  DefaultLogReservation nowhere;
  const QString unreserved =
      nowhere.Reserve(QStringLiteral("/proc"), QStringLiteral("/proc/halvex"));
  EXPECT_EQ(unreserved, "/proc/HalvexLog.txt");
  EXPECT_FALSE(nowhere.Holds(unreserved));
  reservation.Release();
  EXPECT_FALSE(QFileInfo::exists(path));
}

// The log reserved in the user's folder gets the usual mode, as any file
// they make there; the one in the program's own fallback folder is the
// user's alone, whatever the umask.
TEST(DefaultLogReservation, OnlyTheLogInTheFallbackFolderIsTheUsersAlone) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const mode_t before = umask(022);
  DefaultLogReservation here;
  const QString inFolder = here.Reserve(dir.path(), dir.filePath("state/halvex"));
  DefaultLogReservation fallback;
  const QString inFallback =
      fallback.Reserve(QStringLiteral("/proc"), dir.filePath("state/halvex"));
  umask(before);
  EXPECT_EQ(inFolder, dir.filePath("HalvexLog.txt"));
  EXPECT_EQ(inFallback, dir.filePath("state/halvex/HalvexLog.txt"));
  struct stat status {};
  ASSERT_EQ(stat(QFile::encodeName(inFolder).constData(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
  ASSERT_EQ(stat(QFile::encodeName(inFallback).constData(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  ASSERT_EQ(stat(QFile::encodeName(dir.filePath("state/halvex")).constData(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0700u);
}

// Two windows loading at the same moment in one folder (here two threads,
// which race for the name as two processes do) never get the same name.
TEST(DefaultLogReservation, TwoAtTheSameMomentNeverShareAName) {
  for (int round = 0; round < 200; ++round) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::atomic<int> ready{0};
    QString names[2];
    DefaultLogReservation reservations[2];
    auto load = [&](int i) {
      ++ready;
      while (ready.load() < 2) {
      }
      names[i] = reservations[i].Reserve(dir.path());
    };
    std::thread a(load, 0);
    std::thread b(load, 1);
    a.join();
    b.join();
    ASSERT_NE(names[0], names[1]) << "round " << round;
    const QStringList expected{dir.filePath("HalvexLog.txt"), dir.filePath("HalvexLog1.txt")};
    EXPECT_TRUE(expected.contains(names[0]) && expected.contains(names[1]))
        << names[0].toStdString() << " " << names[1].toStdString();
  }
}

}  // namespace
}  // namespace halvex
