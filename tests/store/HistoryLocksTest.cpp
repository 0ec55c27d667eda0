// The history shared by several programs at once: SQLite's locks are what
// tell a program that it is the last one on the file (and may remove the
// WAL), and whether a damaged file may be moved aside. These tests start
// other programs beside a recorder of this one and check that those locks
// hold: nothing in a program that has the file open may drop them, no file
// is moved from under a program that writes into it, a read leaves nothing
// that a later writer cannot use, and the files are the user's alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <functional>
#include <thread>

#include "StoreFixture.h"
#include "log/QtPrinters.h"
#include "store/HistoryReader.h"
#include "store/HistoryRecorder.h"
#include "support/Polling.h"

namespace halvex {
namespace {

using test::Answer;
using test::kBaseMs;
using test::StartAt;
using test::StopAt;

struct Output {
  int status = -1;  // -1: did not start, was killed or timed out
  QString out, err;
};

// Runs a program to its end; `prefix` runs it through another first
// (setpriv for another user).
Output RunProgram(const QString& program, const QStringList& arguments,
                  const QStringList& prefix = {}) {
  QProcess process;
  if (prefix.isEmpty())
    process.start(program, arguments);
  else
    process.start(prefix.first(), prefix.mid(1) + QStringList{program} + arguments);
  Output output;
  if (!process.waitForFinished(90'000)) {
    process.kill();
    process.waitForFinished();
    return output;
  }
  if (process.exitStatus() == QProcess::NormalExit) output.status = process.exitCode();
  output.out = QString::fromLocal8Bit(process.readAllStandardOutput());
  output.err = QString::fromLocal8Bit(process.readAllStandardError());
  return output;
}

Output StoreRun(const QStringList& arguments) {
  return RunProgram(QStringLiteral(HALVEX_STORE_RUN), arguments);
}

// A run of another program: `seconds` echoes a second apart from `startMs`.
void OtherProgramRecords(const QString& path, const QString& host, std::int64_t startMs,
                         int seconds) {
  const Output o = StoreRun({path, host, QString::number(startMs), QString::number(seconds)});
  ASSERT_EQ(o.status, 0) << o.err.toStdString();
  ASSERT_TRUE(o.out.contains(QStringLiteral("written=1"))) << o.out.toStdString();
}

// The whole history as a program of its own reads it: "runs=<n> sent=<n>".
QString ReadInAnotherProgram(const QString& path) {
  return StoreRun({QStringLiteral("--read"), path}).out.trimmed();
}

void RecordOneRun(const QString& path, const QString& host) {
  HistoryRecorder recorder(path);
  recorder.RunStarted(StartAt(kBaseMs, host));
  recorder.EchoCounted(Answer(kBaseMs + 10, 500));
  recorder.RunStopped(StopAt(kBaseMs + 1000, 1, 1, 0));
  ASSERT_TRUE(recorder.WaitUntilWritten(20000));
}

// The file is sound and every run's seconds add up to its figures.
void ExpectWholeAndAddingUp(const QString& path) {
  EXPECT_EQ(test::One(path, "PRAGMA integrity_check"), QStringLiteral("ok"));
  EXPECT_EQ(test::Rows(path,
                       "SELECT host, total, (SELECT IFNULL(SUM(sent), 0) FROM samples "
                       "WHERE run_id = runs.id) FROM runs WHERE total != (SELECT "
                       "IFNULL(SUM(sent), 0) FROM samples WHERE run_id = runs.id)"),
            std::vector<QStringList>{});
}

mode_t ModeOf(const QString& path) {
  struct stat status {};
  if (::stat(QFile::encodeName(path).constData(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

ino_t InodeOf(const QString& path) {
  struct stat status {};
  if (::stat(QFile::encodeName(path).constData(), &status) != 0) return 0;
  return status.st_ino;
}

// What else this program does with the file while its recorder has it open.
struct Neighbour {
  const char* name;
  std::function<void(const QString& path)> act;
  int sent;  // the echoes it adds to the file
};

void PrintTo(const Neighbour& c, std::ostream* out) { *out << c.name; }

class BesideAnOpenRecorder : public ::testing::TestWithParam<Neighbour> {};

// The window's case: its recorder has the file open, its graph reads it (or
// a second recorder opens it), and a headless run beside it ends. That end
// must find the file still in use: the WAL stays, and what the window's
// recorder writes afterwards is seen by every other program.
TEST_P(BesideAnOpenRecorder, AnotherProgramsEndLeavesTheWalToIt) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  RecordOneRun(path, QStringLiteral("earlier"));
  const std::int64_t start = kBaseMs + 3'600'000;
  {
    HistoryRecorder window(path);
    window.RunStarted(StartAt(start, QStringLiteral("window")));
    for (int s = 0; s < 3; ++s) window.EchoCounted(Answer(start + s * 1000 + 5, 400));
    ASSERT_TRUE(window.WaitUntilWritten(20000));

    GetParam().act(path);
    OtherProgramRecords(path, QStringLiteral("headless"), start, 3);
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral("-wal")))
        << "the other program's end removed the WAL of a file still open here";

    for (int s = 3; s < 6; ++s) window.EchoCounted(Answer(start + s * 1000 + 5, 400));
    // Written once the next second begins; the second at 6 s stays in hand.
    window.EchoCounted(Answer(start + 6000 + 5, 400));
    ASSERT_TRUE(window.WaitUntilWritten(20000));
    EXPECT_EQ(ReadInAnotherProgram(path), QStringLiteral("runs=%1 sent=%2")
                                              .arg(GetParam().sent > 0 ? 4 : 3)
                                              .arg(1 + GetParam().sent + 3 + 6));
    window.RunStopped(StopAt(start + 7000, 7, 7, 0));
    ASSERT_TRUE(window.WaitUntilWritten(20000));
  }
  ExpectWholeAndAddingUp(path);
  EXPECT_EQ(test::One(path, "SELECT total FROM runs WHERE host = 'window'"), QStringLiteral("7"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BesideAnOpenRecorder,
    ::testing::Values(Neighbour{"GraphReads",
                                [](const QString& path) {
                                  const HistoryReadResult read =
                                      ReadHistorySpan(path, QString(), 0, kBaseMs + 86'400'000);
                                  ASSERT_TRUE(read.span) << read.error.toStdString();
                                  EXPECT_EQ(ReadHistoryHosts(path, 0, kBaseMs + 86'400'000),
                                            (QStringList{QStringLiteral("earlier"),
                                                         QStringLiteral("window")}));
                                },
                                0},
                      Neighbour{"SecondRecorderOpens",
                                [](const QString& path) {
                                  HistoryRecorder second(path);
                                  const std::int64_t at = kBaseMs + 7'200'000;
                                  second.RunStarted(StartAt(at, QStringLiteral("second")));
                                  second.EchoCounted(Answer(at + 5, 300));
                                  second.RunStopped(StopAt(at + 1000, 1, 1, 0));
                                  ASSERT_TRUE(second.WaitUntilWritten(20000));
                                },
                                1}),
    [](const auto& info) { return info.param.name; });

// A file found damaged while another program still records into it is not
// moved from under that program: this one records into it as well (its
// rows are kept on disk, not in memory where its own end would lose them),
// and the first program to open it once no program has it open moves it
// aside whole, with every run in it complete.
TEST(HistoryLocksTest, ADamagedFileIsNotMovedAsideWhileAnotherProgramWritesIntoIt) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  RecordOneRun(path, QStringLiteral("earlier"));
  // A table of its own to damage: the history's tables stay whole, so the
  // other program writes on untroubled while a check of the file fails.
  ASSERT_TRUE(test::Execute(path,
                            "CREATE TABLE spare (x); "
                            "INSERT INTO spare VALUES (randomblob(3000)), (randomblob(3000)); "
                            "PRAGMA wal_checkpoint(TRUNCATE)"));
  const std::int64_t page = test::One(path,
                                      "SELECT rootpage FROM sqlite_schema "
                                      "WHERE name = 'spare'")
                                .toLongLong();
  const std::int64_t pageSize = test::One(path, "PRAGMA page_size").toLongLong();
  ASSERT_GT(page, 1);

  const QString stop = dir.filePath(QStringLiteral("stop"));
  QProcess other;
  other.start(QStringLiteral(HALVEX_STORE_RUN),
              {path, QStringLiteral("other"), QStringLiteral("0"), QStringLiteral("0"),
               QStringLiteral("--real-time"), QStringLiteral("--stop-file"), stop});
  ASSERT_TRUE(other.waitForStarted());
  auto otherSamples = [&] {
    return test::One(path,
                     "SELECT COUNT(*) FROM samples JOIN runs ON runs.id = run_id "
                     "WHERE host = 'other'")
        .toInt();
  };
  ASSERT_TRUE(test::WaitFor([&] { return otherSamples() > 0; }, 20000));

  // The spare table's page made unreadable; this program has no
  // connection to the file open while it writes the bytes.
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek((page - 1) * pageSize));
    ASSERT_EQ(file.write("\xff\xff\xff\xff", 4), 4);
  }
  ASSERT_NE(test::One(path, "PRAGMA quick_check"), QStringLiteral("ok"));
  const ino_t inode = InodeOf(path);

  const std::int64_t start = kBaseMs + 3'600'000;
  {
    HistoryRecorder mine(path);
    mine.RunStarted(StartAt(start, QStringLiteral("mine")));
    for (int s = 0; s < 3; ++s) mine.EchoCounted(Answer(start + s * 1000 + 5, 400));
    EXPECT_TRUE(mine.WaitUntilWritten(20000)) << mine.Problem().toStdString();
    EXPECT_EQ(InodeOf(path), inode) << "moved aside while the other program wrote into it";
    EXPECT_TRUE(mine.Problem().contains(QStringLiteral("another program still has it open")))
        << mine.Problem().toStdString();
    // The other program goes on writing where it is seen.
    const int seen = otherSamples();
    EXPECT_TRUE(test::WaitFor([&] { return otherSamples() > seen; }, 10000));

    ASSERT_TRUE(test::WriteBytes(stop, "stop"));
    ASSERT_TRUE(other.waitForFinished(60000));
    EXPECT_TRUE(other.readAllStandardOutput().contains("written=1"));
    for (int s = 3; s < 6; ++s) mine.EchoCounted(Answer(start + s * 1000 + 5, 400));
    mine.RunStopped(StopAt(start + 6000, 6, 6, 0));
    EXPECT_TRUE(mine.WaitUntilWritten(20000)) << mine.Problem().toStdString();
  }
  EXPECT_EQ(InodeOf(path), inode);

  // The next program to open it is alone with it: it is moved aside.
  RecordOneRun(path, QStringLiteral("later"));
  const QStringList aside =
      QDir(dir.path()).entryList({QStringLiteral("history.sqlite.corrupt-*")}, QDir::Files);
  ASSERT_EQ(aside.size(), 1) << aside.join(u' ').toStdString();
  const QString moved = dir.filePath(aside.first());
  // Every run whole in the file moved aside: the other program's and this one's.
  EXPECT_EQ(test::Rows(moved,
                       "SELECT host, stopped_ms IS NOT NULL, total, (SELECT SUM(sent) FROM "
                       "samples WHERE run_id = runs.id) FROM runs ORDER BY id"),
            (std::vector<QStringList>{{"earlier", "1", "1", "1"},
                                      {"other", "1",
                                       test::One(moved,
                                                 "SELECT total FROM runs "
                                                 "WHERE host = 'other'"),
                                       test::One(moved,
                                                 "SELECT SUM(sent) FROM samples JOIN runs "
                                                 "ON runs.id = run_id WHERE host = 'other'")},
                                      {"mine", "1", "6", "6"}}));
  EXPECT_NE(test::One(moved, "SELECT total FROM runs WHERE host = 'other'"), QStringLiteral("0"));
  EXPECT_EQ(test::Rows(path, "SELECT host FROM runs"), (std::vector<QStringList>{{"later"}}));
  ExpectWholeAndAddingUp(path);
}

// Damage met by a write in the middle of a run (here another program breaks
// the file through SQLite itself): the file is opened again, found damaged
// and, no program holding it, moved aside; the run goes on in a new file.
TEST(HistoryLocksTest, DamageMetWhileWritingMovesTheFileAsideAndTheRunGoesOn) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  const std::int64_t start = kBaseMs;
  {
    HistoryRecorder mine(path);
    mine.RunStarted(StartAt(start, QStringLiteral("mine")));
    for (int s = 0; s < 4; ++s) mine.EchoCounted(Answer(start + s * 1000 + 5, 400));
    ASSERT_TRUE(mine.WaitUntilWritten(20000));
    // The index of the seconds pointed at the runs table: the next second
    // written meets a page of the wrong kind.
    const QString version = test::One(path, "PRAGMA schema_version");
    const Output broken = RunProgram(
        QStringLiteral("sqlite3"),
        {path, QStringLiteral("PRAGMA writable_schema = ON; UPDATE sqlite_schema SET rootpage = "
                              "(SELECT rootpage FROM sqlite_schema WHERE name = 'runs') WHERE "
                              "name = 'samples_time'; PRAGMA schema_version = %1;")
                   .arg(version.toLongLong() + 1)});
    ASSERT_EQ(broken.status, 0) << broken.err.toStdString();
    for (int s = 4; s < 8; ++s) mine.EchoCounted(Answer(start + s * 1000 + 5, 400));
    mine.RunStopped(StopAt(start + 8000, 8, 8, 0));
    // The failed write is tried again a second later, in the new file.
    EXPECT_TRUE(test::WaitFor([&] { return mine.WaitUntilWritten(2000); }, 20000))
        << mine.Problem().toStdString();
    EXPECT_TRUE(mine.Problem().contains(QStringLiteral("moved aside")))
        << mine.Problem().toStdString();
  }
  const QStringList aside =
      QDir(dir.path()).entryList({QStringLiteral("history.sqlite.corrupt-*")}, QDir::Files);
  ASSERT_EQ(aside.size(), 1) << aside.join(u' ').toStdString();
  const QString moved = dir.filePath(aside.first());
  // The three seconds written before the damage stay in the file moved
  // aside; the rest of the run, up to its stop, is in the new file.
  EXPECT_EQ(test::Rows(moved, "SELECT total, (SELECT SUM(sent) FROM samples) FROM runs"),
            (std::vector<QStringList>{{"3", "3"}}));
  EXPECT_EQ(test::Rows(path, "SELECT host, total, stopped_ms IS NOT NULL FROM runs"),
            (std::vector<QStringList>{{"mine", "5", "1"}}));
  ExpectWholeAndAddingUp(path);
}

// What was moved from the history's name while a run recorded into it.
struct MoveCase {
  const char* name;
  std::vector<const char*> suffixes;
};

void PrintTo(const MoveCase& c, std::ostream* out) { *out << c.name; }

class MovedUnderARun : public ::testing::TestWithParam<MoveCase> {};

// A file moved away (by hand, or by a program that does not ask SQLite's
// locks) while a run records into it: the recorder sees it before its next
// write, says so, and carries the run on in a new file at the name. Each
// file adds up to its own figures, and together to the run's footer.
TEST_P(MovedUnderARun, TheRunGoesOnInANewFileAndEachFileAddsUp) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  const QString moved = dir.filePath(QStringLiteral("moved.sqlite"));
  const std::int64_t start = kBaseMs;
  {
    HistoryRecorder mine(path);
    mine.RunStarted(StartAt(start, QStringLiteral("mine")));
    mine.EchoCounted(Answer(start + 5, 400));
    mine.EchoCounted(Answer(start + 1005, 400));
    mine.EchoCounted(test::Failure(start + 2005));
    mine.OutageStarted(
        OutageStart{test::At(start + 2005), 11010, QStringLiteral("Request Timed Out.")});
    mine.EchoCounted(test::Failure(start + 3005));  // ends the second at 2 s
    ASSERT_TRUE(mine.WaitUntilWritten(20000));
    for (const char* suffix : GetParam().suffixes)
      ASSERT_EQ(std::rename(QFile::encodeName(path + QLatin1String(suffix)).constData(),
                            QFile::encodeName(moved + QLatin1String(suffix)).constData()),
                0);
    mine.EchoCounted(test::Failure(start + 4005));
    OutageWhere where;
    where.probed = true;
    where.verdict = PathVerdict::OwnNetwork;
    where.gateway = {QStringLiteral("192.168.1.1"), 3, 0};
    mine.OutageEnded(OutageEnd{test::At(start + 5005), OutageEndKind::Recovered, 3, where});
    mine.EchoCounted(Answer(start + 5005, 400));
    // A spell that began in the old file ends in the new one: it is kept there whole.
    DegradedSpell spell;
    spell.began = test::At(start + 1000);
    spell.ended = test::At(start + 5500);
    spell.sent = 5;
    spell.failed = 3;
    spell.lossPct = 60;
    mine.DegradedEnded(spell);
    mine.RunStopped(StopAt(start + 6000, 6, 3, 3));
    ASSERT_TRUE(mine.WaitUntilWritten(20000)) << mine.Problem().toStdString();
    EXPECT_TRUE(mine.Problem().contains(QStringLiteral("moved or removed")))
        << mine.Problem().toStdString();
  }
  // Before the move: three seconds, the outage's first failure, no stop.
  EXPECT_EQ(test::Rows(moved,
                       "SELECT total, answered, failed, stopped_ms IS NULL, "
                       "(SELECT SUM(sent) FROM samples) FROM runs"),
            (std::vector<QStringList>{{"3", "2", "1", "1", "3"}}));
  EXPECT_EQ(test::Rows(moved, "SELECT failed, ended_ms IS NULL FROM outages"),
            (std::vector<QStringList>{{"1", "1"}}));
  // After it: the run from the last moment the moved file has, with the
  // outage still open there, to the stop.
  EXPECT_EQ(test::Rows(path,
                       "SELECT host, started_ms, total, answered, failed, stopped_ms, "
                       "(SELECT SUM(sent) FROM samples) FROM runs"),
            (std::vector<QStringList>{{"mine", QString::number(start + 2005), "3", "1", "2",
                                       QString::number(start + 6000), "3"}}));
  EXPECT_EQ(test::Rows(path,
                       "SELECT started_ms, failed, end_kind, where_kind, gateway, gateway_probes "
                       "FROM outages"),
            (std::vector<QStringList>{{QString::number(start + 2005), "2", "recovered",
                                       "own_network", "192.168.1.1", "3"}}));
  EXPECT_EQ(test::Rows(path, "SELECT began_ms, ended_ms, kind, loss_pct, "
                             "run_id = (SELECT id FROM runs) FROM degraded"),
            (std::vector<QStringList>{{QString::number(start + 1000),
                                       QString::number(start + 5500), "loss", "60.0", "1"}}));
  EXPECT_EQ(test::One(moved, "SELECT COUNT(*) FROM degraded"), QStringLiteral("0"));
  ExpectWholeAndAddingUp(moved);
  ExpectWholeAndAddingUp(path);
}

INSTANTIATE_TEST_SUITE_P(Cases, MovedUnderARun,
                         ::testing::Values(MoveCase{"WithItsWalAndShm", {"", "-wal", "-shm"}},
                                           MoveCase{"TheFileAlone", {""}}),
                         [](const auto& info) { return info.param.name; });

// ---- Another user's files: root is not held by modes, so the user's side
// runs as "nobody" when the tests run as root.

constexpr uid_t kNobody = 65534;

struct UserSide {
  QStringList prefix;  // setpriv ... when running as root; nothing otherwise
  uid_t uid = 0;
  gid_t gid = 0;
  QString program;  // the store program where that user may run it
};

// A folder of the user's own (0700) under a temporary folder that the user
// can reach.
class OtherUserTest : public ::testing::Test {
 public:
  Output AsUser(const QStringList& arguments) const {
    return RunProgram(user_.program, arguments, user_.prefix);
  }
  Output AsUser(const QString& program, const QStringList& arguments) const {
    return RunProgram(program, arguments, user_.prefix);
  }

 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.isValid());
    if (::geteuid() == 0) {
      if (RunProgram(QStringLiteral("setpriv"), {QStringLiteral("--version")}).status != 0)
        GTEST_SKIP() << "no setpriv to run as another user";
      user_.uid = kNobody;
      user_.gid = kNobody;
      user_.prefix = {QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(kNobody),
                      QStringLiteral("--regid=%1").arg(kNobody), QStringLiteral("--clear-groups")};
    } else {
      user_.uid = ::geteuid();
      user_.gid = ::getegid();
    }
    ASSERT_EQ(::chmod(QFile::encodeName(temp_.path()).constData(), 0755), 0);
    user_.program = temp_.filePath(QStringLiteral("halvex_store_run"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(HALVEX_STORE_RUN), user_.program));
    ASSERT_EQ(::chmod(QFile::encodeName(user_.program).constData(), 0755), 0);
    folder_ = temp_.filePath(QStringLiteral("halvex"));
    ASSERT_TRUE(QDir().mkdir(folder_));
    ASSERT_EQ(::chown(QFile::encodeName(folder_).constData(), user_.uid, user_.gid), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder_).constData(), 0700), 0);
    path_ = folder_ + QStringLiteral("/history.sqlite");
  }

  // A run recorded by the user; the problem it reports (empty: none).
  QString UserRecords(const QString& host, std::int64_t startMs, int seconds) const {
    const Output o = AsUser({path_, host, QString::number(startMs), QString::number(seconds)});
    EXPECT_EQ(o.status, 0) << o.err.toStdString();
    EXPECT_TRUE(o.out.contains(QStringLiteral("written=1"))) << o.out.toStdString();
    return o.out.section(QStringLiteral("problem="), 1).trimmed();
  }
  void Chmod(const QString& path, mode_t mode) const {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
  }

  QTemporaryDir temp_;
  UserSide user_;
  QString folder_, path_;
};

// The files a read of a read-only history leaves behind, made by the way
// the read is done.
struct ReadOnlyCase {
  const char* name;
  // Reads the read-only file as the user; returns what the read printed.
  QString (*read)(const OtherUserTest& test, const QString& path);
  bool halvexReads;  // Halvex's own reader: it must leave nothing behind
};

void PrintTo(const ReadOnlyCase& c, std::ostream* out) { *out << c.name; }

class ReadOnlyHistoryTest : public OtherUserTest,
                            public ::testing::WithParamInterface<ReadOnlyCase> {};

// The user's history made read-only (chmod 444), read, made writable again:
// the next run records at once, and nothing of the read stays behind.
TEST_P(ReadOnlyHistoryTest, TheNextRunRecordsOnceTheFileIsWritableAgain) {
  EXPECT_EQ(UserRecords(QStringLiteral("a"), kBaseMs, 5), QString());
  const QByteArray before = test::Bytes(path_);
  Chmod(path_, 0444);
  const QString read = GetParam().read(*this, path_);
  if (GetParam().halvexReads) {
    EXPECT_EQ(read, QStringLiteral("runs=1 sent=5"));
    EXPECT_FALSE(QFileInfo::exists(path_ + QStringLiteral("-shm"))) << "a -shm was left behind";
    EXPECT_FALSE(QFileInfo::exists(path_ + QStringLiteral("-wal"))) << "a -wal was left behind";
  } else {
    EXPECT_EQ(read, QStringLiteral("1"));
    // What another reader leaves: SQLite's files at the file's own mode.
    ASSERT_EQ(ModeOf(path_ + QStringLiteral("-shm")), 0444u);
  }
  EXPECT_EQ(test::Bytes(path_), before);

  Chmod(path_, 0644);
  EXPECT_EQ(UserRecords(QStringLiteral("b"), kBaseMs + 60'000, 5), QString());
  EXPECT_EQ(AsUser({QStringLiteral("--read"), path_}).out.trimmed(),
            QStringLiteral("runs=2 sent=10"));
  ExpectWholeAndAddingUp(path_);
}

QString HalvexReads(const OtherUserTest& test, const QString& path) {
  return test.AsUser({QStringLiteral("--read"), path}).out.trimmed();
}

QString ShellReads(const OtherUserTest& test, const QString& path) {
  return test
      .AsUser(QStringLiteral("sqlite3"),
              {QStringLiteral("-readonly"), path, QStringLiteral("SELECT COUNT(*) FROM runs")})
      .out.trimmed();
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadOnlyHistoryTest,
                         ::testing::Values(ReadOnlyCase{"HalvexReport", HalvexReads, true},
                                           ReadOnlyCase{"SqliteShell", ShellReads, false}),
                         [](const auto& info) { return info.param.name; });

// A -shm that the user cannot write and may not change (another user's),
// left while no program has the history open, is removed and made anew.
TEST_F(OtherUserTest, AnUnwritableShmOfNoOneInUseIsMadeAnew) {
  if (user_.prefix.isEmpty()) GTEST_SKIP() << "needs root to leave a file of another user";
  EXPECT_EQ(UserRecords(QStringLiteral("a"), kBaseMs, 5), QString());
  const QString shm = path_ + QStringLiteral("-shm");
  ASSERT_TRUE(test::WriteBytes(shm, QByteArray(32768, '\0')));  // root's, 0644
  Chmod(shm, 0644);
  EXPECT_EQ(UserRecords(QStringLiteral("b"), kBaseMs + 60'000, 5), QString());
  EXPECT_EQ(AsUser({QStringLiteral("--read"), path_}).out.trimmed(),
            QStringLiteral("runs=2 sent=10"));
}

// The history, its WAL and -shm are the user's alone, and so is their
// folder: made so, and tightened when found looser.
TEST_F(OtherUserTest, TheHistoryAndItsFolderAreTheUsersAlone) {
  // A user's usual umask lets others read what is made.
  const mode_t umask = ::umask(022);
  auto restore = qScopeGuard([umask] { ::umask(umask); });
  EXPECT_EQ(UserRecords(QStringLiteral("a"), kBaseMs, 5), QString());
  EXPECT_EQ(ModeOf(path_), 0600u);

  // As an older Halvex left them: the folder and file open to others, and
  // a WAL and -shm of a program killed mid-run.
  QProcess killed;
  killed.start(
      user_.prefix.isEmpty() ? user_.program : user_.prefix.first(),
      (user_.prefix.isEmpty() ? QStringList{} : user_.prefix.mid(1) + QStringList{user_.program}) +
          QStringList{path_, QStringLiteral("k"), QStringLiteral("0"), QStringLiteral("0"),
                      QStringLiteral("--real-time")});
  ASSERT_TRUE(killed.waitForStarted());
  ASSERT_TRUE(test::WaitFor([&] { return killed.canReadLine(); }, 10000));
  QThread::msleep(1500);
  ::kill(static_cast<pid_t>(killed.processId()), SIGKILL);
  ASSERT_TRUE(killed.waitForFinished());
  for (const char* suffix : {"", "-wal", "-shm"}) {
    ASSERT_TRUE(QFileInfo::exists(path_ + QLatin1String(suffix))) << suffix;
    Chmod(path_ + QLatin1String(suffix), 0644);
  }
  Chmod(folder_, 0755);

  // A new run: while it records, every file is 0600 and the folder 0700.
  const QString stop = temp_.filePath(QStringLiteral("stop"));
  QProcess run;
  run.start(
      user_.prefix.isEmpty() ? user_.program : user_.prefix.first(),
      (user_.prefix.isEmpty() ? QStringList{} : user_.prefix.mid(1) + QStringList{user_.program}) +
          QStringList{path_, QStringLiteral("n"), QStringLiteral("0"), QStringLiteral("0"),
                      QStringLiteral("--real-time"), QStringLiteral("--stop-file"), stop});
  ASSERT_TRUE(run.waitForStarted());
  ASSERT_TRUE(test::WaitFor([&] { return run.canReadLine(); }, 10000));
  QThread::msleep(1500);
  EXPECT_EQ(ModeOf(folder_), 0700u);
  for (const char* suffix : {"", "-wal", "-shm"})
    EXPECT_EQ(ModeOf(path_ + QLatin1String(suffix)), 0600u) << "history.sqlite" << suffix;
  ASSERT_TRUE(test::WriteBytes(stop, "stop"));
  ASSERT_TRUE(run.waitForFinished(60000));
  EXPECT_TRUE(run.readAllStandardOutput().contains("written=1"));
}

}  // namespace
}  // namespace halvex
