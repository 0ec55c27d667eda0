// Where records go that can never reach their log: the folder, the name,
// and a file that is complete or absent.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "QtPrinters.h"
#include "log/RescueFile.h"

namespace halvex {
namespace {

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "<missing>";
  return file.readAll();
}

const QDateTime kWhen(QDate(2026, 12, 16), QTime(18, 5, 3));

// Sets or clears an environment variable for one scope.
class EnvScope {
 public:
  EnvScope(const char* name, const char* value)
      : name_(name), had_(qEnvironmentVariableIsSet(name)), previous_(qgetenv(name)) {
    if (value)
      qputenv(name, value);
    else
      qunsetenv(name);
  }
  ~EnvScope() {
    if (had_)
      qputenv(name_, previous_);
    else
      qunsetenv(name_);
  }

 private:
  const char* name_;
  bool had_;
  QByteArray previous_;
};

TEST(RescueFolder, FollowsXdgStateHomeAndFallsBackToLocalState) {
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
    EnvScope state("XDG_STATE_HOME", c.state);
    EXPECT_EQ(RescueFolder(), QString(c.expected));
  }
}

TEST(RescueFileName, IsTheLogNameWithTheTimeBeforeItsSuffix) {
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
  const RescueResult first = SaveRescueFile(temp.path(), "a/HalvexLog.txt", kWhen, {"one\r\n"});
  const RescueResult second = SaveRescueFile(temp.path(), "b/HalvexLog.txt", kWhen, {"two\r\n"});
  const RescueResult third = SaveRescueFile(temp.path(), "c/HalvexLog.txt", kWhen, {"three\r\n"});
  EXPECT_EQ(QFileInfo(second.path).fileName(), "HalvexLog-20261216-180503-2.txt");
  EXPECT_EQ(QFileInfo(third.path).fileName(), "HalvexLog-20261216-180503-3.txt");
  EXPECT_EQ(ReadAll(first.path), "one\r\n");
  EXPECT_EQ(ReadAll(second.path), "two\r\n");
  EXPECT_EQ(ReadAll(third.path), "three\r\n");
}

TEST(SaveRescueFile, AFolderThatCannotBeMadeSavesNothingAndSaysWhy) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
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

TEST(RescueNotice, SaysWhereTheRecordsWent) {
  EXPECT_EQ(RescueNotice("/x/HalvexLog.txt", 3, {"/s/HalvexLog-20261216-180503.txt", {}}),
            "halvex: 3 log records could not be written to /x/HalvexLog.txt; saved in "
            "/s/HalvexLog-20261216-180503.txt");
}

}  // namespace
}  // namespace halvex
