// The built program's command line: the version, the usage, an unknown
// argument, and a start without a display, each in a process of its own.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include "app/CommandLine.h"

namespace halvex {
namespace {

// What one run left behind. The status stays -1 unless the program ended normally, so no expected
// exit status can match a crash or a timeout.
struct Outcome {
  int status = -1;
  QString out, err;
};

// Runs the program; `display` is what DISPLAY holds (empty: unset), and no
// platform is forced, as on a user's machine.
Outcome RunHalvex(const QStringList& arguments, const QString& display = QString(),
                  const QString& platform = QString()) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Removed first, so that a run sees only the display and platform its test asks for and not
  // those of the session running the tests.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    environment.remove(QString::fromLatin1(name));
  if (!display.isEmpty()) environment.insert(QStringLiteral("DISPLAY"), display);
  if (!platform.isEmpty()) environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
  QProcess process;
  process.setProcessEnvironment(environment);
  // HALVEX_PROGRAM has to be a string literal defined by the build, since QStringLiteral accepts
  // nothing else.
  process.start(QStringLiteral(HALVEX_PROGRAM), arguments);
  Outcome outcome;
  // This is also false when the program could not be started at all, so a wrong path is reported
  // here too.
  if (!process.waitForFinished(30000)) {
    process.kill();
    // Waits for the killed process to end before the QProcess is destroyed.
    process.waitForFinished(5000);
    ADD_FAILURE() << "halvex " << arguments.join(' ').toStdString() << " did not end";
    return outcome;
  }
  // exitCode() means something only after a normal exit, so a crash is mapped to -1.
  outcome.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  outcome.out = QString::fromLocal8Bit(process.readAllStandardOutput());
  outcome.err = QString::fromLocal8Bit(process.readAllStandardError());
  return outcome;
}

TEST(CommandLine, VersionPrintsTheVersionAndNeedsNoDisplay) {
  // With no display passed, DISPLAY and WAYLAND_DISPLAY are both unset, so status 0 shows that the
  // version is printed without one.
  const Outcome outcome = RunHalvex({QStringLiteral("--version")});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out.toStdString(), "Halvex 1.2.0.0\n");
  EXPECT_EQ(outcome.err.toStdString(), "");
}

TEST(CommandLine, HelpSaysWhatWhereAndHowIcmpIsAllowed) {
  const Outcome outcome = RunHalvex({QStringLiteral("--help")});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err.toStdString(), "");
  // Comparing with UsageText() ties the output to the function, while the checks below make sure
  // that the text itself names the important parts.
  EXPECT_EQ(outcome.out.toStdString(), UsageText().toStdString());
  EXPECT_TRUE(outcome.out.startsWith("Usage: halvex")) << outcome.out.toStdString();
  for (const char* part : {"ICMP echo", "HalvexLog.txt", "lastping", "--version", "--help"})
    EXPECT_TRUE(outcome.out.contains(QLatin1String(part))) << part;
  // The permission note is one line naming both ways.
  const QStringList lines = outcome.out.split(u'\n');
  // Counting the lines catches a note that is missing as well as one that is repeated. The checks
  // inside the loop alone would pass if no line matched.
  qsizetype icmpLines = 0;
  for (const QString& line : lines) {
    if (!line.startsWith(QLatin1String("ICMP permission"))) continue;
    ++icmpLines;
    EXPECT_TRUE(line.contains(QLatin1String("net.ipv4.ping_group_range"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QLatin1String("cap_net_raw"))) << line.toStdString();
  }
  EXPECT_EQ(icmpLines, 1);
}

TEST(CommandLine, AnUnknownArgumentIsNamedWithStatusTwo) {
  const QStringList cases[] = {
      {QStringLiteral("--bogus")},
      {QStringLiteral("-platform"), QStringLiteral("offscreen")},
      {QStringLiteral("--version"), QStringLiteral("extra")},
      {QStringLiteral("HalvexLog.txt")},
  };
  for (const QStringList& arguments : cases) {
    // The offscreen platform needs no display, so a failure here comes from the argument and not
    // from a missing display, which has status 1.
    const Outcome outcome = RunHalvex(arguments, QString(), QStringLiteral("offscreen"));
    const std::string what = arguments.join(' ').toStdString();
    EXPECT_EQ(outcome.status, 2) << what;
    EXPECT_EQ(outcome.out.toStdString(), "") << what;
    // The first argument that is not known must be named. For "--version extra" that is "extra",
    // since --version is valid by itself; in the other cases it is the first argument, so
    // "-platform offscreen" names "-platform".
    const QString unknown =
        arguments.size() == 2 && arguments[0] == u"--version" ? arguments[1] : arguments[0];
    EXPECT_TRUE(outcome.err.contains(QStringLiteral("unknown argument: ") + unknown))
        << what << ": " << outcome.err.toStdString();
    EXPECT_EQ(outcome.err.count(u'\n'), 1) << what;
  }
}

TEST(CommandLine, WithoutADisplayOneLineAndStatusOne) {
  struct Case {
    const char* what;
    QString display;
    QString platform;
  };
  // The cases differ in where the start fails: with nothing to connect to, with a display that
  // does not answer, and with the platform fixed by the environment. The user must see the same
  // line each time.
  const Case cases[] = {
      {"no display at all", QString(), QString()},
      {"a display nobody serves", QStringLiteral(":87"), QString()},
      {"the X platform asked for, no display", QString(), QStringLiteral("xcb")},
  };
  for (const Case& c : cases) {
    const Outcome outcome = RunHalvex({}, c.display, c.platform);
    EXPECT_EQ(outcome.status, 1) << c.what << ": " << outcome.err.toStdString();
    EXPECT_EQ(outcome.out.toStdString(), "") << c.what;
    // An exact match also rules out extra messages from Qt itself on the error stream.
    EXPECT_EQ(outcome.err.toStdString(), NoDisplayText().toStdString()) << c.what;
    EXPECT_EQ(outcome.err.count(u'\n'), 1) << c.what;
    EXPECT_TRUE(outcome.err.contains(QLatin1String("graphical session"))) << c.what;
    EXPECT_TRUE(outcome.err.contains(QLatin1String("xvfb-run"))) << c.what;
  }
}

}  // namespace
}  // namespace halvex
