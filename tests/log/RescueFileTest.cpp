// Where records go that can never reach their log: the folder, the name,
// and a file that is complete or absent.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>

#include "QtPrinters.h"
#include "log/RescueFile.h"

namespace halvex {
namespace {

// A file that cannot be opened reads as "<missing>", so a failed comparison tells an absent file
// from an empty one.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "<missing>";
  return file.readAll();
}

const QDateTime kWhen(QDate(2026, 12, 16), QTime(18, 5, 3));

// Sets or clears an environment variable for one scope.
class EnvScope {
 public:
  // The old value is read in the initializers, before the body changes the variable.
  EnvScope(const char* name, const char* value)
      : name_(name), had_(qEnvironmentVariableIsSet(name)), previous_(qgetenv(name)) {
    if (value)
      qputenv(name, value);
    else
      qunsetenv(name);
  }
  // qgetenv returns an empty array both for an unset and for an empty variable, so had_ decides
  // whether to restore the value or unset the name again.
  ~EnvScope() {
    if (had_)
      qputenv(name_, previous_);
    else
      qunsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the scope; the string literals passed here
  // do.
  const char* name_;
  bool had_;
  QByteArray previous_;
};

TEST(RescueFolder, FollowsXdgStateHomeAndFallsBackToLocalState) {
  // Pinning HOME makes the fallback path the same whoever runs the test.
  EnvScope home("HOME", "/home/someone");
  struct Case {
    const char* state;  // nullptr: unset
    const char* expected;
  } cases[] = {
      {"/var/lib/st", "/var/lib/st/halvex"},
      {"/var/lib/st/", "/var/lib/st/halvex"},
      {nullptr, "/home/someone/.local/state/halvex"},
      {"", "/home/someone/.local/state/halvex"},
      {"relative/state", "/home/someone/.local/state/halvex"},  // not absolute: ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state ? c.state : "<unset>");
    // Declared inside the loop, so each case's value is undone before the next one starts. A null
    // state unsets the variable while "" sets it to nothing, and both must give the fallback.
    EnvScope state("XDG_STATE_HOME", c.state);
    EXPECT_EQ(RescueFolder(), QString(c.expected));
  }
}

TEST(RescueFileName, IsTheLogNameWithTheTimeBeforeItsSuffix) {
  // The stamp goes before the last dot: "run.2026.log" keeps "run.2026" in front of it and ".log"
  // behind. A leading dot alone starts no suffix, as ".hidden" shows, and a path ending in a slash
  // has no file name, so "HalvexLog" stands in.
  struct Case {
    const char* log;
    const char* expected;
  } cases[] = {
      {"/tmp/HalvexLog.txt", "HalvexLog-20261216-180503.txt"},
      {"HalvexLog3.txt", "HalvexLog3-20261216-180503.txt"},
      {"/tmp/run.2026.log", "run.2026-20261216-180503.log"},
      {"/tmp/plain", "plain-20261216-180503"},
      {"/tmp/.hidden", ".hidden-20261216-180503"},
      {"/tmp/logs/", "HalvexLog-20261216-180503"},
  };
  for (const Case& c : cases) EXPECT_EQ(RescueFileName(c.log, kWhen), QString(c.expected)) << c.log;
}

TEST(SaveRescueFile, WritesEveryRecordInOrderIntoANewFolder) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const QString folder = temp.filePath("state/halvex");
  // The first record ends in the middle of a line, so the expected text also shows that records
  // are joined with nothing between them.
  const QList<QByteArray> records = {" \r\nError # x\r\nPing was OK at: ", "stamp\r\n",
                                     "footer\r\n"};
  const RescueResult saved = SaveRescueFile(folder, "/elsewhere/HalvexLog.txt", kWhen, records);
  EXPECT_TRUE(saved.error.isEmpty()) << saved.error.toStdString();
  EXPECT_EQ(saved.path, folder + "/HalvexLog-20261216-180503.txt");
  EXPECT_EQ(ReadAll(saved.path), " \r\nError # x\r\nPing was OK at: stamp\r\nfooter\r\n");
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);  // no leftovers
}

TEST(SaveRescueFile, NeverOverwritesAnEarlierRescue) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  // The three logs lie in different folders, but only the file name and the time enter the rescue
  // name, so all three want the same one. The first gets it plain and numbering starts at 2.
  const RescueResult first = SaveRescueFile(temp.path(), "a/HalvexLog.txt", kWhen, {"one\r\n"});
  const RescueResult second = SaveRescueFile(temp.path(), "b/HalvexLog.txt", kWhen, {"two\r\n"});
  const RescueResult third = SaveRescueFile(temp.path(), "c/HalvexLog.txt", kWhen, {"three\r\n"});
  EXPECT_EQ(QFileInfo(second.path).fileName(), "HalvexLog-20261216-180503-2.txt");
  EXPECT_EQ(QFileInfo(third.path).fileName(), "HalvexLog-20261216-180503-3.txt");
  EXPECT_EQ(ReadAll(first.path), "one\r\n");
  EXPECT_EQ(ReadAll(second.path), "two\r\n");
  EXPECT_EQ(ReadAll(third.path), "three\r\n");
}

// Two programs ended in the same second (a logout) save rescues of two logs
// with the same file name into one folder at the same moment: each keeps its
// own file, and each says where it is.
TEST(SaveRescueFile, TwoProcessesSavingTheSameNameAtOnceKeepBothFiles) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  // Whether the two saves really overlap depends on scheduling, so one round could pass without a
  // collision.
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    // A fresh folder each round: both processes also make it at once.
    const QString folder = temp.filePath(QString("round%1/halvex").arg(round));
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    const char* logs[] = {"/a/HalvexLog.txt", "/b/HalvexLog.txt"};
    pid_t children[2];
    for (int i = 0; i < 2; ++i) {
      children[i] = fork();
      ASSERT_GE(children[i], 0);
      if (children[i] == 0) {
        // A pipe reports end of file only when every copy of its write end is closed. A child that
        // kept its inherited copy would block itself in the read below.
        close(gate[1]);
        char go;
        // Both wait at the gate; closing it lets them run together.
        [[maybe_unused]] const ssize_t got = read(gate[0], &go, 1);
        const RescueResult saved =
            SaveRescueFile(folder, logs[i], kWhen, {QByteArray("from ") + logs[i] + "\r\n"});
        // _exit skips destructors, so a child does not delete the temporary folder that the parent
        // and the other child still use. The exit status is its only report: 0 needs a path and no
        // error.
        _exit(!saved.path.isEmpty() && saved.error.isEmpty() ? 0 : 1);
      }
    }
    close(gate[0]);
    close(gate[1]);
    // Both children are reaped before the folder is listed, so the listing cannot catch a save
    // halfway.
    for (const pid_t child : children) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save said it failed";
    }
    // Sorted by name, "-2.txt" comes before ".txt" because '-' has a lower code than '.', hence
    // the order expected below.
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    ASSERT_EQ(files,
              QStringList({"HalvexLog-20261216-180503-2.txt", "HalvexLog-20261216-180503.txt"}));
    QList<QByteArray> contents = {ReadAll(folder + "/" + files[0]),
                                  ReadAll(folder + "/" + files[1])};
    // Either process may win the plain name, so the contents are sorted and compared without
    // regard to which file holds which.
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents,
              QList<QByteArray>({"from /a/HalvexLog.txt\r\n", "from /b/HalvexLog.txt\r\n"}));
    if (HasFailure()) break;
  }
}

TEST(SaveRescueFile, OnlyTheUserCanReadTheFolderAndTheFile) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const QString folder = temp.filePath("state/halvex");
  const RescueResult saved = SaveRescueFile(folder, "HalvexLog.txt", kWhen, {"r\r\n"});
  ASSERT_FALSE(saved.path.isEmpty()) << saved.error.toStdString();
  struct stat status {};
  ASSERT_EQ(stat(QFile::encodeName(folder).constData(), &status), 0);
  // The mask drops the file type from st_mode but keeps the set-id and sticky bits, so the mode
  // must be exactly 0700.
  EXPECT_EQ(status.st_mode & 07777, 0700u);
  // The parent folder "state" did not exist either, so the save made it too and it must be just as
  // private.
  ASSERT_EQ(stat(QFile::encodeName(temp.filePath("state")).constData(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0700u);
  ASSERT_EQ(stat(QFile::encodeName(saved.path).constData(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
}

// A link under the chosen name, dangling or not, is another file's name: it
// is neither followed nor replaced, and the rescue takes the next name.
TEST(SaveRescueFile, ALinkUnderTheNameIsNeitherFollowedNorReplaced) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const QString folder = temp.filePath("halvex");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString target = temp.filePath("elsewhere.txt");
  const QString link = folder + "/HalvexLog-20261216-180503.txt";
  // The target is never created, so the link dangles. If the target exists after the save,
  // something was written through the link.
  ASSERT_EQ(symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
  const RescueResult saved = SaveRescueFile(folder, "HalvexLog.txt", kWhen, {"r\r\n"});
  EXPECT_EQ(saved.path, folder + "/HalvexLog-20261216-180503-2.txt") << saved.error.toStdString();
  EXPECT_EQ(ReadAll(saved.path), "r\r\n");
  EXPECT_FALSE(QFileInfo::exists(target)) << "the dangling link was followed";
  EXPECT_TRUE(QFileInfo(link).isSymLink());
}

TEST(SaveRescueFile, AFolderThatCannotBeMadeSavesNothingAndSaysWhy) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  // A regular file in the path blocks the folder even for root, whom permission bits would not
  // stop.
  QFile blocker(temp.filePath("state"));  // a file where the folder should go
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const RescueResult saved =
      SaveRescueFile(temp.filePath("state/halvex"), "HalvexLog.txt", kWhen, {"r\r\n"});
  EXPECT_TRUE(saved.path.isEmpty());
  EXPECT_FALSE(saved.error.isEmpty());
  EXPECT_EQ(
      RescueNotice("/x/HalvexLog.txt", 1, saved),
      "halvex: 1 log record could not be written to /x/HalvexLog.txt and is lost: " + saved.error);
}

TEST(RescueNotice, TellsTheRecordsGivenUpBeforeAsWell) {
  // `records` counts what this save was given, `lost` what was given up earlier. An empty path
  // selects the "is lost" wording with the error text, and a `lost` of 0 drops the last clause, as
  // the third case shows.
  struct Case {
    qsizetype records;
    RescueResult result;
    qint64 lost;
    const char* expected;
  } cases[] = {
      {3,
       {"/s/r.txt", {}},
       7,
       "halvex: 3 log records could not be written to /x/L.txt; saved in /s/r.txt; 7 records "
       "could not be kept in memory and are lost"},
      {1,
       {{}, "no room"},
       1,
       "halvex: 1 log record could not be written to /x/L.txt and is lost: no room; 1 records "
       "could not be kept in memory and are lost"},
      {2,
       {"/s/r.txt", {}},
       0,
       "halvex: 2 log records could not be written to /x/L.txt; saved in /s/r.txt"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RescueNotice("/x/L.txt", c.records, c.result, c.lost), QString(c.expected));
}

TEST(RescueNotice, SaysWhereTheRecordsWent) {
  // Leaving out the fourth argument gives the same form of notice as a `lost` of 0.
  EXPECT_EQ(RescueNotice("/x/HalvexLog.txt", 3, {"/s/HalvexLog-20261216-180503.txt", {}}),
            "halvex: 3 log records could not be written to /x/HalvexLog.txt; saved in "
            "/s/HalvexLog-20261216-180503.txt");
}

}  // namespace
}  // namespace halvex
