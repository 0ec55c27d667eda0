// The host list file as several copies of the program and the locale meet it:
// additions by two processes at once both survive, a reader never sees a
// half-written list, and hosts outside Latin-1 survive the file under a
// UTF-8 locale.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <set>

#include "hosts/HostList.h"
#include "platform/FileServices.h"
#include "support/FileOpenBy.h"
#include "support/Locales.h"
#include "support/Polling.h"
#include "support/ReadOnlyFolder.h"
#include "support/StderrCapture.h"

namespace halvex {
namespace {

using test::ScopedLocale;

QByteArray ReadBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray("<missing>");
  return file.readAll();
}

class HostListUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    previous_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder_.path()));
  }
  void TearDown() override { QDir::setCurrent(previous_); }

  QString FilePath() const { return folder_.filePath(QString::fromLatin1(kHostListFileName)); }
  QByteArray FileBytes() const { return ReadBytes(FilePath()); }
  void SetFile(const QByteArray& bytes) const {
    QFile file(FilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
  }

  QTemporaryDir folder_;
  QString previous_;
};

const QString kExample = QString::fromUtf8("\xe4\xbe\x8b.test");  // 例.test
const QString kLetter = QString::fromUtf8("\xe6\x96\x87.test");   // 文.test

TEST_F(HostListUpdate, HostOutsideLatin1RoundTripsUnderAUtf8Locale) {
  ScopedLocale utf8(QStringLiteral("C.UTF-8"));
  ASSERT_TRUE(utf8.Ok());
  QStringList entries;
  ReadHostList(entries);
  EXPECT_EQ(RememberHost(entries, kExample), 1);
  EXPECT_EQ(FileBytes(), "\r\n\xe4\xbe\x8b.test\r\n");

  // The next program start reads it back as it was typed and finds it.
  const QByteArray marked = "marker\r\n\xe4\xbe\x8b.test\r\n";
  SetFile(marked);
  QStringList fresh;
  ReadHostList(fresh);
  EXPECT_EQ(fresh, (QStringList{QString(), kExample}));
  EXPECT_EQ(RememberHost(fresh, kExample), 1);
  EXPECT_EQ(FileBytes(), marked) << "a known host must not rewrite the file";

  // Two such hosts are two hosts, not one "?.test".
  EXPECT_EQ(RememberHost(fresh, kLetter), 1);
  EXPECT_EQ(fresh, (QStringList{QString(), kLetter, kExample}));
  EXPECT_EQ(FileBytes(), "\r\n\xe6\x96\x87.test\r\n\xe4\xbe\x8b.test\r\n");
}

// Under the C locale the file keeps 8-bit Latin-1, as before: the two hosts
// are stored alike and found as one.
TEST_F(HostListUpdate, HostsOutsideLatin1StoreAlikeUnderTheCLocale) {
  ScopedLocale plain(QStringLiteral("C"));
  ASSERT_TRUE(plain.Ok());
  QStringList entries;
  EXPECT_EQ(RememberHost(entries, kExample), 1);
  EXPECT_EQ(RememberHost(entries, kLetter), 1);
  EXPECT_EQ(FileBytes(), "\r\n?.test\r\n");
}

// A list written by a Latin-1 copy of the program is read under a UTF-8
// locale letter for letter and rewritten in UTF-8.
TEST_F(HostListUpdate, Latin1FileIsReadUnderAUtf8Locale) {
  ScopedLocale utf8(QStringLiteral("C.UTF-8"));
  ASSERT_TRUE(utf8.Ok());
  SetFile("\r\nh\xf6st\r\nplain\r\n");
  QStringList entries;
  ReadHostList(entries);
  const QString host = QString::fromUtf8("h\xc3\xb6st");
  EXPECT_EQ(entries, (QStringList{QString(), host, "plain"}));
  EXPECT_EQ(RememberHost(entries, host), 1);
  EXPECT_EQ(RememberHost(entries, "new"), 1);
  EXPECT_EQ(FileBytes(), "\r\nnew\r\nh\xc3\xb6st\r\nplain\r\n");
}

// The new list replaces the old one whole: no temporary file is left
// beside it, and the file keeps its permission bits.
TEST_F(HostListUpdate, RewriteLeavesNoTemporaryFileAndKeepsThePermissions) {
  SetFile("\r\nA\r\n");
  ASSERT_EQ(::chmod(QFile::encodeName(FilePath()).constData(), 0640), 0);
  QStringList entries;
  EXPECT_EQ(RememberHost(entries, "B"), 1);
  EXPECT_EQ(FileBytes(), "\r\nB\r\nA\r\n");
  EXPECT_EQ(QDir(folder_.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
            QStringList{"lastping"});
  struct stat status {};
  ASSERT_EQ(::stat(QFile::encodeName(FilePath()).constData(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// A link to a host list kept elsewhere stays a link; the file it points at is
// the one updated.
TEST_F(HostListUpdate, LinkedHostListStaysALink) {
  QTemporaryDir elsewhere;
  ASSERT_TRUE(elsewhere.isValid());
  const QString real = elsewhere.filePath("kept");
  {
    QFile file(real);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\r\nA\r\n");
  }
  ASSERT_TRUE(QFile::link(real, FilePath()));
  QStringList entries;
  EXPECT_EQ(RememberHost(entries, "B"), 1);
  EXPECT_TRUE(QFileInfo(FilePath()).isSymLink());
  EXPECT_EQ(ReadBytes(real), "\r\nB\r\nA\r\n");
}

// A chain of links (lastping -> middle -> kept, the second one relative):
// every link stays a link, and the file at the end of the chain is updated.
TEST_F(HostListUpdate, ChainOfLinksKeepsEveryLink) {
  QTemporaryDir elsewhere;
  ASSERT_TRUE(elsewhere.isValid());
  const QString real = elsewhere.filePath("kept");
  const QString middle = elsewhere.filePath("middle");
  {
    QFile file(real);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\r\nA\r\n");
  }
  ASSERT_EQ(::symlink("kept", QFile::encodeName(middle).constData()), 0);
  ASSERT_TRUE(QFile::link(middle, FilePath()));
  QStringList entries;
  EXPECT_EQ(RememberHost(entries, "B"), 1);
  EXPECT_EQ(QFileInfo(FilePath()).symLinkTarget(), middle);
  EXPECT_TRUE(QFileInfo(middle).isSymLink()) << "the middle link was replaced by a file";
  EXPECT_EQ(ReadBytes(real), "\r\nB\r\nA\r\n");
  EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
            (QStringList{"kept", "middle"}));
}

// A folder where no new file may go, with a "lastping" that can be written:
// the list is written into the same file (its inode stays), whether the new
// list is longer or shorter than the old one, and nothing is said.
TEST_F(HostListUpdate, ReadOnlyFolderHasTheFileRewrittenInPlace) {
  struct Case {
    const char* name;
    QByteArray before;
    QByteArray after;
  };
  const Case cases[] = {
      {"longer", "\r\nA\r\n", "\r\nB\r\nA\r\n"},
      {"shorter", "a first line edited by hand, much longer than the list\r\nA\r\n",
       "\r\nB\r\nA\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetFile(c.before);
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(FilePath()).constData(), &before), 0);
    test::StderrCapture said;
    {
      test::ReadOnlyFolder readOnly(folder_.path());
      if (!readOnly.Ok()) GTEST_SKIP() << "no read-only folder here: " << readOnly.Why();
      QStringList entries;
      EXPECT_EQ(RememberHost(entries, "B"), 1);
    }
    EXPECT_EQ(FileBytes(), c.after);
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(FilePath()).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(said.Text(), QString());
  }
}

// A folder where "lastping" cannot be made at all: the list is updated, the
// file stays missing, and standard error says so, once for two additions.
TEST_F(HostListUpdate, UnwritableHostListIsSaidOnceOnStandardError) {
  test::StderrCapture said;
  {
    test::ReadOnlyFolder readOnly(folder_.path());
    if (!readOnly.Ok()) GTEST_SKIP() << "no read-only folder here: " << readOnly.Why();
    QStringList entries;
    EXPECT_EQ(RememberHost(entries, "A"), 1);
    EXPECT_EQ(RememberHost(entries, "B"), 1);
    EXPECT_EQ(entries, (QStringList{"", "B", "A"}));
  }
  EXPECT_FALSE(QFileInfo::exists(FilePath()));
  const QString expected = QStringLiteral("Halvex: the host list \"") + FilePath() +
                           QStringLiteral("\" could not be written: ");
  EXPECT_EQ(said.Text().count(expected), 1) << said.Text().toStdString();
  EXPECT_TRUE(said.Text().endsWith(u'\n'));
}

// Another copy holds the lock while it writes its list: the addition of
// this one waits, then reads that list and adds to it. Whether the other
// copy wrote the file in place or renamed a new one over it, both hosts
// are kept.
TEST_F(HostListUpdate, AnAdditionWaitsForTheCopyHoldingTheLock) {
  for (const bool renamedOver : {false, true}) {
    SCOPED_TRACE(renamedOver ? "renamed over" : "written in place");
    QFile::remove(FilePath());
    QProcess other;
    {
      const FileUpdateLock held(QString::fromLatin1(kHostListFileName));
      ASSERT_EQ(held.Code(), 0);
      other.setWorkingDirectory(folder_.path());
      other.setProcessChannelMode(QProcess::ForwardedChannels);
      other.start(QStringLiteral(HALVEX_HOST_LIST_ADD), {QStringLiteral("B")});
      ASSERT_TRUE(other.waitForStarted(30000));
      const bool waits = test::WaitFor(
          [&] {
            return test::KeepsFileOpen(other.processId(), FilePath()) ||
                   other.state() == QProcess::NotRunning;
          },
          60000);
      ASSERT_TRUE(waits);
      ASSERT_EQ(other.state(), QProcess::Running) << "the addition did not wait for the lock";
      if (renamedOver) {
        ASSERT_EQ(ReplaceWithLines(FilePath(), {QByteArray(), QByteArray("A")}), 0);
      } else {
        QFile file(FilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("\r\nA\r\n");
      }
    }
    ASSERT_TRUE(other.waitForFinished(60000));
    EXPECT_EQ(other.exitCode(), 0);
    EXPECT_EQ(FileBytes(), "\r\nB\r\nA\r\n");
  }
}

// Two copies add twelve hosts each at the same moment: every one of the 24
// is in the file afterwards (the file holds 24 hosts), in each of several
// rounds.
TEST_F(HostListUpdate, TwoCopiesAddingAtOnceLoseNoHost) {
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    QTemporaryDir place;
    ASSERT_TRUE(place.isValid());
    const QString start = place.filePath("start");
    QStringList copyHosts[2];
    std::set<QString> all;
    for (int copy = 0; copy < 2; ++copy) {
      for (int n = 0; n < 12; ++n) {
        copyHosts[copy].append(QStringLiteral("host-%1-%2").arg(copy).arg(n));
        all.insert(copyHosts[copy].last());
      }
    }
    QProcess copies[2];
    for (int copy = 0; copy < 2; ++copy) {
      copies[copy].setWorkingDirectory(place.path());
      copies[copy].setProcessChannelMode(QProcess::ForwardedChannels);
      copies[copy].start(QStringLiteral(HALVEX_HOST_LIST_ADD),
                         QStringList{QStringLiteral("--after"), start} + copyHosts[copy]);
      ASSERT_TRUE(copies[copy].waitForStarted(30000));
    }
    QFile(start).open(QIODevice::WriteOnly);  // both begin now
    for (QProcess& copy : copies) {
      ASSERT_TRUE(copy.waitForFinished(60000));
      EXPECT_EQ(copy.exitCode(), 0);
    }
    ASSERT_TRUE(QDir::setCurrent(place.path()));
    QStringList entries;
    ReadHostList(entries);
    ASSERT_TRUE(QDir::setCurrent(folder_.path()));
    ASSERT_EQ(entries.size(), 25) << entries.join(u',').toStdString();
    EXPECT_TRUE(entries[0].isEmpty());
    EXPECT_EQ(std::set<QString>(entries.begin() + 1, entries.end()), all);
  }
}

// A lock on "lastping" that never comes: the host is added after a bounded
// wait in the event loop (a timer keeps firing), and standard error says so.
TEST_F(HostListUpdate, ALockThatNeverComesHoldsTheAdditionTwoSecondsOnly) {
  SetFile("\r\nA\r\n");
  const int holder = ::open(QFile::encodeName(FilePath()).constData(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  test::StderrCapture said;
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
  ticker.start(100);
  QElapsedTimer clock;
  clock.start();
  QStringList entries;
  EXPECT_EQ(RememberHost(entries, "B"), 1);
  EXPECT_GE(clock.elapsed(), 1900);
  EXPECT_LT(clock.elapsed(), 10000);
  EXPECT_GE(ticks, 10) << "the event loop stood still during the wait";
  ::close(holder);
  EXPECT_EQ(FileBytes(), "\r\nB\r\nA\r\n");
  EXPECT_EQ(said.Text(), "Halvex: \"" + FilePath() +
                             "\" stayed locked by another program for 2 s; it is written without "
                             "the lock\n");
}

}  // namespace
}  // namespace halvex
