// Opening the history for writing: a new or empty file gets the tables, an
// older version is brought up to date, a newer one is left alone, a damaged
// one is moved aside; the folder is made private.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "StoreFixture.h"
#include "store/HistoryDatabase.h"
#include "store/HistorySchema.h"

namespace halvex {
namespace {

// Passed to every Open here. The quick-check test expects it in the moved file's name: 7:08:09 on
// 5 March 2024 becomes 20240305-070809, zeros included.
const QDateTime kNow = QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9));

// Leaves out names starting with sqlite_, which SQLite keeps for its own tables and automatic
// indexes, so the result holds just what the schema and the fixture created.
QStringList Tables(const QString& path) {
  QStringList names;
  for (const QStringList& row :
       test::Rows(path,
                  "SELECT name FROM sqlite_master WHERE type IN ('table', 'index') AND "
                  "name NOT LIKE 'sqlite_%' ORDER BY name"))
    names.append(row.value(0));
  return names;
}

// Tables and indexes together, as Tables() returns both. A schema change that adds or drops either
// must change this list too.
const QStringList kOurs = {"degraded", "degraded_run", "gaps",        "gaps_run",
                           "gaps_time", "hours",        "minutes",     "outages",
                           "outages_run", "outages_time", "runs",      "runs_host",
                           "samples",  "samples_time"};

struct StartCase {
  const char* name;
  const char* fixtureSql;  // run on the file first; nullptr: an empty file; "": no file
  QStringList alsoThere;   // other tables that must survive
};

class SchemaStartTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(SchemaStartTest, OpeningBringsTheFileToTheCurrentVersion) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  const StartCase& c = GetParam();
  // The null check has to come before the dereference. For an empty string neither branch runs, so
  // Open meets a path with no file.
  if (!c.fixtureSql)
    ASSERT_TRUE(test::WriteBytes(path, QByteArray()));
  else if (*c.fixtureSql)
    ASSERT_TRUE(test::Execute(path, c.fixtureSql));

  HistoryDatabase db;
  const HistoryOpenResult opened = db.Open(path, 1000, kNow);
  ASSERT_TRUE(opened.opened) << opened.problem.toStdString();
  EXPECT_TRUE(opened.movedAsideTo.isEmpty());
  db.Close();

  EXPECT_EQ(test::One(path, "PRAGMA user_version"), QString::number(kHistorySchemaVersion));
  // WAL mode is recorded in the database file itself, so a later connection still reports it after
  // Close.
  EXPECT_EQ(test::One(path, "PRAGMA journal_mode"), QStringLiteral("wal"));
  // Tables() returns names in order while alsoThere is appended at the end, so the list is sorted
  // again: notes ends up between minutes_ and outages, after minutes.
  QStringList want = kOurs + c.alsoThere;
  want.sort();
  EXPECT_EQ(Tables(path), want);
  if (!c.alsoThere.isEmpty())
    EXPECT_EQ(test::One(path, "SELECT note FROM notes"), QStringLiteral("kept"));
}

// The last argument turns each case's name into part of the test name, so names must be unique and
// use only characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(
    Cases, SchemaStartTest,
    ::testing::Values(StartCase{"NoFile", "", {}}, StartCase{"EmptyFile", nullptr, {}},
                      // Version 0: a database without our tables (and one of someone else's).
                      StartCase{"VersionZero",
                                "PRAGMA user_version = 0; CREATE TABLE notes (note TEXT);"
                                "INSERT INTO notes VALUES ('kept');",
                                {"notes"}}),
    [](const auto& info) { return info.param.name; });

TEST(HistorySchemaTest, OpeningTwiceKeepsTheRowsAndTheVersion) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  {
    HistoryDatabase db;
    ASSERT_TRUE(db.Open(path, 1000, kNow).opened);
    // The row goes in through the raw handle. A second Open that recreated the tables would lose
    // it, and the count below would be 0 instead of 1.
    ASSERT_EQ(sqlite3_exec(db.Handle(),
                           "INSERT INTO runs (host, address, names_resolved, timeout_ms, "
                           "interval_ms, payload_bytes, payload_kind, payload_byte, log_path, "
                           "started_ms, last_seen_ms) VALUES ('h', 'a', 0, 1, 1, 1, 'sequence', 0, "
                           "'', 5, 5)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  HistoryDatabase db;
  ASSERT_TRUE(db.Open(path, 1000, kNow).opened);
  db.Close();
  EXPECT_EQ(test::One(path, "SELECT COUNT(*) FROM runs"), QStringLiteral("1"));
}

TEST(HistorySchemaTest, ANewerFileIsRefusedAndLeftByteForByte) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  // 7 must stay above kHistorySchemaVersion, or the file stops counting as newer. It is also
  // written out in the expected message below.
  ASSERT_TRUE(test::Execute(path, "PRAGMA user_version = 7; CREATE TABLE future (x);"));
  // Taken before Open, so even a switch to WAL, which rewrites bytes in the file header, would
  // show up in the comparison.
  const QByteArray before = test::Bytes(path);
  HistoryDatabase db;
  const HistoryOpenResult opened = db.Open(path, 1000, kNow);
  EXPECT_FALSE(opened.opened);
  EXPECT_FALSE(db.IsOpen());
  EXPECT_TRUE(opened.problem.contains(QStringLiteral("newer Halvex (schema version 7")))
      << opened.problem.toStdString();
  EXPECT_EQ(test::Bytes(path), before);
  EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));
  EXPECT_EQ(test::One(path, "PRAGMA journal_mode"), QStringLiteral("delete"));
}

TEST(HistorySchemaTest, MissingFoldersAreMadePrivate) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("share/halvex/history.sqlite"));
  HistoryDatabase db;
  ASSERT_TRUE(db.Open(path, 1000, kNow).opened);
  // Both levels are missing at first, so each one has to be created with mode 0700, not just the
  // innermost.
  for (const char* folder : {"share", "share/halvex"}) {
    struct stat info {};
    ASSERT_EQ(
        ::stat(QFile::encodeName(dir.filePath(QString::fromLatin1(folder))).constData(), &info), 0);
    // The mask drops the file type bits that st_mode also carries and leaves the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
  }
}

// A file that is a database but whose pages were overwritten: quick_check
// finds it, and it is moved aside like garbage.
TEST(HistorySchemaTest, AFileFailingItsQuickCheckIsMovedAside) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  {
    HistoryDatabase db;
    ASSERT_TRUE(db.Open(path, 1000, kNow).opened);
    // 5000 rows make the file many pages long. The truncating checkpoint then moves them from the
    // WAL into the main file, which is the one read and damaged below.
    ASSERT_EQ(sqlite3_exec(db.Handle(),
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                           "WHERE i < 5000) INSERT INTO samples SELECT 1, i, 1, 1, 0, i, i, i "
                           "FROM n; PRAGMA wal_checkpoint(TRUNCATE);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  QByteArray bytes = test::Bytes(path);
  ASSERT_GT(bytes.size(), 8 * 4096);
  // Overwrites bytes 20480 to 28671, two 4096-byte blocks well past the header, so the file still
  // looks like a database. The size check above keeps the range inside the array.
  for (int i = 5 * 4096; i < 7 * 4096; ++i) bytes[i] = static_cast<char>(i * 37);
  ASSERT_TRUE(test::WriteBytes(path, bytes));

  HistoryDatabase db;
  const HistoryOpenResult opened = db.Open(path, 1000, kNow);
  EXPECT_TRUE(opened.opened) << opened.problem.toStdString();
  EXPECT_EQ(opened.movedAsideTo, path + QStringLiteral(".corrupt-20240305-070809"));
  EXPECT_FALSE(opened.damage.isEmpty());
  // Moving aside must not alter the damaged file: its bytes are still those written above.
  EXPECT_EQ(test::Bytes(opened.movedAsideTo), bytes);
  db.Close();
  // A fresh history has taken the old path, with the samples table present but none of the 5000
  // rows.
  EXPECT_EQ(test::One(path, "SELECT COUNT(*) FROM samples"), QStringLiteral("0"));
}

}  // namespace
}  // namespace halvex
