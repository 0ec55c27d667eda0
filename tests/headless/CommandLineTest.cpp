// The built program's command line: the version, the usage, an unknown
// argument, Qt's own arguments, and a start without a display, each in a
// process of its own.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "headless/CommandLine.h"

namespace halvex {
namespace {

struct Outcome {
  int status = -1;
  QString out, err;
};

// The program in a temporary folder (a window takes its log name there);
// `display` is what DISPLAY holds (empty: unset), and no platform is forced,
// as on a user's machine.
void StartHalvex(QProcess& process, const QTemporaryDir& folder, const QStringList& arguments,
                 const QString& display = QString(), const QString& platform = QString()) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    environment.remove(QString::fromLatin1(name));
  if (!display.isEmpty()) environment.insert(QStringLiteral("DISPLAY"), display);
  if (!platform.isEmpty()) environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
  // A desktop session has its runtime folder; without one Qt says so on
  // standard error, which is not the program's to count.
  static const QTemporaryDir runtime;
  if (!environment.contains(QStringLiteral("XDG_RUNTIME_DIR")))
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
  process.setProcessEnvironment(environment);
  process.setWorkingDirectory(folder.path());
  process.start(QStringLiteral(HALVEX_PROGRAM), arguments);
}

Outcome RunHalvex(const QStringList& arguments, const QString& display = QString(),
                  const QString& platform = QString()) {
  QTemporaryDir folder;
  QProcess process;
  StartHalvex(process, folder, arguments, display, platform);
  Outcome outcome;
  if (!process.waitForFinished(30000)) {
    process.kill();
    process.waitForFinished(5000);
    ADD_FAILURE() << "halvex " << arguments.join(' ').toStdString() << " did not end";
    return outcome;
  }
  outcome.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  outcome.out = QString::fromLocal8Bit(process.readAllStandardOutput());
  outcome.err = QString::fromLocal8Bit(process.readAllStandardError());
  return outcome;
}

TEST(CommandLine, VersionPrintsTheVersionAndNeedsNoDisplay) {
  const Outcome outcome = RunHalvex({QStringLiteral("--version")});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out.toStdString(), "Halvex 1.2.0.0\n");
  EXPECT_EQ(outcome.err.toStdString(), "");
}

TEST(CommandLine, HelpSaysWhatWhereAndHowIcmpIsAllowed) {
  const Outcome outcome = RunHalvex({QStringLiteral("--help")});
  EXPECT_EQ(outcome.status, 0);
  for (const QString& line : outcome.out.split(u'\n'))
    EXPECT_LT(line.size(), 80) << line.toStdString();
  for (const char* part : {"IPv4", "IPv6", "Ping to IP Address Only", "-session"})
    EXPECT_TRUE(outcome.out.contains(QLatin1String(part))) << part;
  EXPECT_EQ(outcome.err.toStdString(), "");
  EXPECT_EQ(outcome.out.toStdString(), UsageText().toStdString());
  EXPECT_TRUE(outcome.out.startsWith("Usage: halvex")) << outcome.out.toStdString();
  for (const char* part : {"ICMP echo", "HalvexLog.txt", "lastping", "--version", "--help"})
    EXPECT_TRUE(outcome.out.contains(QLatin1String(part))) << part;
  // The permission note is one line naming both ways.
  const QStringList lines = outcome.out.split(u'\n');
  qsizetype icmpLines = 0;
  for (const QString& line : lines) {
    if (!line.startsWith(QLatin1String("ICMP permission"))) continue;
    ++icmpLines;
    EXPECT_TRUE(line.contains(QLatin1String("net.ipv4.ping_group_range"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QLatin1String("cap_net_raw"))) << line.toStdString();
  }
  EXPECT_EQ(icmpLines, 1);
}

// The program's own arguments count wherever they stand among Qt's, and
// need no display; a value of Qt's argument is not the program's.
TEST(CommandLine, HelpAndVersionAmongQtArgumentsNeedNoDisplay) {
  struct Case {
    QStringList arguments;
    bool help;
  };
  const Case cases[] = {
      {{QStringLiteral("-h")}, true},
      {{QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("--help")}, true},
      {{QStringLiteral("-reverse"), QStringLiteral("-h")}, true},
      {{QStringLiteral("--version"), QStringLiteral("-session"), QStringLiteral("1234")}, false},
  };
  for (const Case& c : cases) {
    const Outcome outcome = RunHalvex(c.arguments);
    const std::string what = c.arguments.join(' ').toStdString();
    EXPECT_EQ(outcome.status, 0) << what << ": " << outcome.err.toStdString();
    EXPECT_EQ(outcome.err.toStdString(), "") << what;
    EXPECT_EQ(outcome.out.toStdString(), c.help ? UsageText().toStdString() : "Halvex 1.2.0.0\n")
        << what;
  }
}

// What a session manager, a user or a desktop hands to every Qt program
// opens the window: it takes its log name in the folder and stays until
// the session ends it. "-session --help" is a session named "--help".
TEST(CommandLine, QtsOwnArgumentsOpenTheWindow) {
  struct Case {
    QStringList arguments;
    QString platform;  // of the environment; empty: none, no display either
  };
  const QString offscreen = QStringLiteral("offscreen");
  const Case cases[] = {
      {{QStringLiteral("-session"), QStringLiteral("10d2f3a4b5c6d7e8f")}, offscreen},
      {{QStringLiteral("-session"), QStringLiteral("--help")}, offscreen},
      {{QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("-reverse")}, offscreen},
      {{QStringLiteral("-style=fusion"), QStringLiteral("--stylesheet"), QStringLiteral("x.qss")},
       offscreen},
      {{QStringLiteral("-platform"), QStringLiteral("offscreen")}, QString()},
      {{QStringLiteral("--platform"), QStringLiteral("offscreen")}, QString()},
  };
  for (const Case& c : cases) {
    const std::string what = c.arguments.join(' ').toStdString();
    QTemporaryDir folder;
    QProcess process;
    StartHalvex(process, folder, c.arguments, QString(), c.platform);
    const QString log = folder.filePath(QStringLiteral("HalvexLog.txt"));
    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(log) && process.state() != QProcess::NotRunning &&
           clock.elapsed() < 20000)
      QTest::qWait(50);
    EXPECT_TRUE(QFile::exists(log))
        << what << ": no window; " << process.readAllStandardError().toStdString();
    process.terminate();  // the session's end
    if (!process.waitForFinished(10000)) {
      process.kill();
      process.waitForFinished(5000);
      ADD_FAILURE() << what << ": did not end";
      continue;
    }
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << what;
    EXPECT_EQ(process.exitCode(), 0) << what;
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    EXPECT_FALSE(err.contains(QLatin1String("unknown argument")))
        << what << ": " << err.toStdString();
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty()) << what;
  }
}

// A logout arrives whenever it likes: the instant the window has made its
// log file is as good a moment as any. The program ends as at any session
// end, with status 0, not killed by the signal it was sent.
TEST(CommandLine, ASessionEndTheInstantTheLogIsMadeEndsNormally) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    QTemporaryDir folder;
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(folder.path()).constData(), IN_CREATE), 0);
    QProcess process;
    StartHalvex(process, folder, {}, QString(), QStringLiteral("offscreen"));
    ASSERT_TRUE(process.waitForStarted(10000));
    pollfd created = {watch, POLLIN, 0};
    const bool made = poll(&created, 1, 20000) == 1;
    kill(static_cast<pid_t>(process.processId()), SIGTERM);
    close(watch);
    EXPECT_TRUE(made) << "attempt " << attempt << ": no log file";
    if (!process.waitForFinished(10000)) {
      process.kill();
      process.waitForFinished(5000);
      ADD_FAILURE() << "attempt " << attempt << ": did not end";
      continue;
    }
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit)
        << "attempt " << attempt << ": " << process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitCode(), 0) << "attempt " << attempt;
  }
}

TEST(CommandLine, AnUnknownArgumentIsNamedWithStatusTwo) {
  struct Case {
    QStringList arguments;
    const char* unknown;
  };
  const Case cases[] = {
      {{QStringLiteral("--bogus")}, "--bogus"},
      {{QStringLiteral("--version"), QStringLiteral("extra")}, "extra"},
      {{QStringLiteral("HalvexLog.txt")}, "HalvexLog.txt"},
      {{QStringLiteral("-session"), QStringLiteral("1234"), QStringLiteral("-x")}, "-x"},
      // An X11 argument that the offscreen platform does not take.
      {{QStringLiteral("-geometry"), QStringLiteral("400x300")}, "-geometry"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = RunHalvex(c.arguments, QString(), QStringLiteral("offscreen"));
    const std::string what = c.arguments.join(' ').toStdString();
    EXPECT_EQ(outcome.status, 2) << what;
    EXPECT_EQ(outcome.out.toStdString(), "") << what;
    const QString unknown = QLatin1String(c.unknown);
    EXPECT_TRUE(outcome.err.contains(QStringLiteral("unknown argument: ") + unknown))
        << what << ": " << outcome.err.toStdString();
    EXPECT_EQ(outcome.err.count(u'\n'), 1) << what;
  }
}

// Qt's argument with its value left out (last on the line) is named as
// needing one, not as unknown; nothing starts.
TEST(CommandLine, QtsArgumentWithoutItsValueSaysItNeedsOne) {
  struct Case {
    QStringList arguments;
    const char* error;
  };
  const Case cases[] = {
      {{QStringLiteral("-session")}, "halvex: -session needs a value (see halvex --help)\n"},
      {{QStringLiteral("--session")}, "halvex: --session needs a value (see halvex --help)\n"},
      {{QStringLiteral("-reverse"), QStringLiteral("-session")},
       "halvex: -session needs a value (see halvex --help)\n"},
      {{QStringLiteral("-style")}, "halvex: -style needs a value (see halvex --help)\n"},
      {{QStringLiteral("-session"), QStringLiteral("1234"), QStringLiteral("-display")},
       "halvex: -display needs a value (see halvex --help)\n"},
  };
  for (const Case& c : cases) {
    for (const QString& platform : {QString(), QStringLiteral("offscreen")}) {
      const Outcome outcome = RunHalvex(c.arguments, QString(), platform);
      const std::string what = c.arguments.join(' ').toStdString();
      EXPECT_EQ(outcome.status, 2) << what;
      EXPECT_EQ(outcome.out.toStdString(), "") << what;
      EXPECT_EQ(outcome.err.toStdString(), c.error) << what;
    }
  }
}

TEST(CommandLine, WithoutADisplayOneLineAndStatusOne) {
  struct Case {
    const char* what;
    QString display;
    QString platform;
    QStringList arguments;
  };
  const Case cases[] = {
      {"no display at all", QString(), QString(), {}},
      {"a display nobody serves", QStringLiteral(":87"), QString(), {}},
      {"the X platform asked for, no display", QString(), QStringLiteral("xcb"), {}},
      {"a display nobody serves, on the command line",
       QString(),
       QString(),
       {QStringLiteral("-display"), QStringLiteral(":87")}},
      {"the X platform on the command line, no display",
       QString(),
       QString(),
       {QStringLiteral("-platform"), QStringLiteral("xcb")}},
  };
  for (const Case& c : cases) {
    const Outcome outcome = RunHalvex(c.arguments, c.display, c.platform);
    EXPECT_EQ(outcome.status, 1) << c.what << ": " << outcome.err.toStdString();
    EXPECT_EQ(outcome.out.toStdString(), "") << c.what;
    EXPECT_EQ(outcome.err.toStdString(), NoDisplayText().toStdString()) << c.what;
    EXPECT_EQ(outcome.err.count(u'\n'), 1) << c.what;
    EXPECT_TRUE(outcome.err.contains(QLatin1String("graphical session"))) << c.what;
    EXPECT_TRUE(outcome.err.contains(QLatin1String("xvfb-run"))) << c.what;
  }
}

}  // namespace
}  // namespace halvex
