// Two copies of the real program started at the same moment in one folder,
// as a user who watches two hosts does, again and again: each run has a log
// of its own that holds none of the other's records, and the host history
// keeps both hosts.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "Desktop.h"
#include "log/QtPrinters.h"

namespace halvex::e2e {
namespace {

const QString kStarted = QStringLiteral("Last Halvex was Started at ");
const QString kStopped = QStringLiteral("Last Halvex was Stopped at ");
const QString kStarLine(111, u'*');
constexpr int kRounds = 20;

// One copy of the program; its window is found by its process id, since
// both windows carry the same title.
struct Copy {
  QProcess process;
  QString window;
  QString host;

  ~Copy() {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished(5000);
    }
  }
};

QString WindowOf(const XServer& x, qint64 pid) {
  QString found;
  WaitUntil(
      [&] {
        QProcess search;
        search.setProcessEnvironment(x.Environment());
        search.setStandardErrorFile(QProcess::nullDevice());
        search.start(
            QStringLiteral("xdotool"),
            // --all: both the process and the title must match.
            {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
             QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"),
             QStringLiteral("^Halvex   V")});
        search.waitForFinished(5000);
        found =
            QString::fromLocal8Bit(search.readAllStandardOutput()).section(u'\n', 0, 0).trimmed();
        return !found.isEmpty();
      },
      20000);
  return found;
}

// The host of every parameter line of a log.
QStringList HostsIn(const QString& log) {
  static const QRegularExpression line(QStringLiteral("Ping to : '([^']*)'"));
  QStringList hosts;
  for (auto it = line.globalMatch(log); it.hasNext();) hosts.append(it.next().captured(1));
  return hosts;
}

TEST(TwoWindows, StartedTogetherInOneFolderKeepTwoLogsAndBothHosts) {
  const QString why = IcmpUnavailable();
  if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
  std::unique_ptr<XServer> x;
  try {
    x = std::make_unique<XServer>();
  } catch (const DesktopError& error) {
    FAIL() << error.what();
  }

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(QStringLiteral("round %1").arg(round).toStdString());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    Copy copies[2];
    copies[0].host = QStringLiteral("127.0.0.1");
    copies[1].host = QStringLiteral("127.0.0.2");
    // Both start at once: their loads look for a free log name together.
    for (Copy& copy : copies) {
      DieWithParent(copy.process);
      copy.process.setProcessEnvironment(x->Environment());
      copy.process.setWorkingDirectory(folder.path());
      copy.process.setProcessChannelMode(QProcess::MergedChannels);
      copy.process.start(QStringLiteral(HALVEX_PROGRAM), {});
    }
    for (Copy& copy : copies) {
      ASSERT_TRUE(copy.process.waitForStarted(10000));
      copy.window = WindowOf(*x, copy.process.processId());
      ASSERT_FALSE(copy.window.isEmpty()) << "no window of " << copy.process.processId();
    }

    try {
      // Each user types a host; then both press Enter, one right after the
      // other, so both add their host to the history at about one moment.
      for (Copy& copy : copies) {
        x->Focus(copy.window);
        x->Type(copy.host);
      }
      for (Copy& copy : copies) {
        x->Focus(copy.window);
        x->Key(QStringLiteral("Return"));
      }
      const QStringList logs{folder.filePath("HalvexLog.txt"), folder.filePath("HalvexLog1.txt")};
      ASSERT_TRUE(WaitUntil(
          [&] {
            return ReadText(logs[0]).contains(kStarted) && ReadText(logs[1]).contains(kStarted);
          },
          15000))
          << "not one run header in each of two logs:\n"
          << ReadText(logs[0]).toStdString() << "\n--\n"
          << ReadText(logs[1]).toStdString();
      QThread::msleep(300);
      for (Copy& copy : copies) {
        x->Focus(copy.window);
        x->Key(QStringLiteral("Escape"));
      }
      ASSERT_TRUE(WaitUntil(
          [&] {
            return ReadText(logs[0]).contains(kStopped) && ReadText(logs[1]).contains(kStopped);
          },
          15000))
          << "no run footers";
    } catch (const DesktopError& error) {
      FAIL() << error.what();
    }
    for (Copy& copy : copies) {
      // Both windows open at the form's place, one over the other: the
      // window comes to the top, the pointer goes to its Exit and clicks
      // there (a click bound to the window could fail on the window
      // vanishing under it). A click lost on a busy machine is made again,
      // as a user would.
      bool ended = false;
      for (int attempt = 0; attempt < 3 && !ended; ++attempt) {
        try {
          x->Xdotool({QStringLiteral("windowraise"), copy.window});
          x->Xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), copy.window,
                      QString::number(place::kExitButton[0]),
                      QString::number(place::kExitButton[1])});
          x->Xdotool({QStringLiteral("click"), QStringLiteral("1")});
        } catch (const DesktopError&) {
          // The window may have closed under the pointer: its end decides.
        }
        ended = copy.process.waitForFinished(5000);
      }
      ASSERT_TRUE(ended) << "Exit did not end the program";
      EXPECT_EQ(copy.process.exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(copy.process.exitCode(), 0);
    }

    const QStringList names =
        QDir(folder.path()).entryList({QStringLiteral("HalvexLog*.txt")}, QDir::Files, QDir::Name);
    ASSERT_EQ(names, (QStringList{"HalvexLog.txt", "HalvexLog1.txt"}));
    QStringList logHosts;
    for (const QString& name : names) {
      const QString log = ReadText(folder.filePath(name));
      SCOPED_TRACE(log.toStdString());
      // One run, whole: header, parameter lines of one host, footer.
      EXPECT_EQ(log.count(kStarted), 1);
      EXPECT_EQ(log.count(kStopped), 1);
      EXPECT_TRUE(
          log.startsWith(QStringLiteral("\r\n") + kStarLine + QStringLiteral("\r\n") + kStarted));
      EXPECT_TRUE(log.endsWith(kStarLine + QStringLiteral("\r\n\r\n")));
      const QStringList hosts = HostsIn(log);
      ASSERT_EQ(hosts.size(), 2);
      EXPECT_EQ(hosts[0], hosts[1]) << "records of the other window";
      logHosts.append(hosts[0]);
    }
    logHosts.sort();
    EXPECT_EQ(logHosts, (QStringList{"127.0.0.1", "127.0.0.2"}));

    QStringList history = ReadText(folder.filePath("lastping")).split(QStringLiteral("\r\n"));
    ASSERT_EQ(history.size(), 4) << history.join(u'|').toStdString();
    EXPECT_TRUE(history[0].isEmpty());
    EXPECT_TRUE(history[3].isEmpty());
    history = history.mid(1, 2);
    history.sort();
    EXPECT_EQ(history, (QStringList{"127.0.0.1", "127.0.0.2"})) << "a host lost from the history";
    if (HasFatalFailure() || HasNonfatalFailure()) break;
  }
}

}  // namespace
}  // namespace halvex::e2e
