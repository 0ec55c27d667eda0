// The built program run without a window, as a script or systemd starts it:
// every refused option with its message and status 2 and no file written;
// a run to 127.0.0.1 with no display and no session bus, ended by SIGTERM
// with its footer and status 0; its lines on standard error with journald
// priorities exactly when standard error is the journal's stream.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "gtest/gtest.h"
#include "support/Polling.h"

namespace halvex::test {
namespace {

QProcessEnvironment NoDesktop() {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                           "DBUS_SESSION_BUS_ADDRESS", "JOURNAL_STREAM"})
    environment.remove(QString::fromLatin1(name));
  return environment;
}

struct Outcome {
  int status = -1;
  QString out, err;
};

Outcome RunProgram(const QString& program, const QStringList& arguments, const QString& folder) {
  QProcess process;
  process.setProcessEnvironment(NoDesktop());
  process.setWorkingDirectory(folder);
  process.start(program, arguments);
  Outcome outcome;
  if (!process.waitForFinished(30000)) {
    process.kill();
    process.waitForFinished(5000);
    ADD_FAILURE() << arguments.join(' ').toStdString() << " did not end";
    return outcome;
  }
  outcome.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  outcome.out = QString::fromLocal8Bit(process.readAllStandardOutput());
  outcome.err = QString::fromLocal8Bit(process.readAllStandardError());
  return outcome;
}

// Every file under `folder`, however deep.
QStringList FilesUnder(const QString& folder) {
  QStringList files;
  for (const QFileInfo& info :
       QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
    if (info.isDir())
      files += FilesUnder(info.filePath());
    else
      files += info.filePath();
  }
  return files;
}

TEST(HeadlessProgram, ARefusedStartSaysWhyWithStatusTwoAndWritesNothing) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString aFile = folder.filePath("plain-file");
  {
    QFile file(aFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  struct Case {
    QStringList arguments;
    QString error;
  };
  const QString missing = folder.filePath("no-such-folder/x.log");
  const Case cases[] = {
      {{"--host", "127.0.0.1", "--bogus"}, "unknown option: --bogus"},
      {{"--host"}, "missing value for --host"},
      {{"--host", "127.0.0.1", "--size", "9000"}, "--size 9000: give whole bytes from 1 to 8000"},
      {{"--host", "127.0.0.1", "--byte", "XY"},
       "--byte XY: give one or two hexadecimal digits, 0 to FF"},
      {{"--host", "127.0.0.1", "--log", missing},
       "--log " + missing + ": cannot write there: No such file or directory"},
      {{"--host", "127.0.0.1", "--log", aFile + "/x.log"},
       "--log " + aFile + "/x.log: cannot write there: Not a directory"},
      {{"--host", "127.0.0.1", "--log", "/proc/halvex-test/x.log"},
       "--log /proc/halvex-test/x.log: cannot write there: No such file or directory"},
  };
  for (const Case& c : cases) {
    const Outcome outcome =
        RunProgram(HALVEX_PROGRAM, QStringList{"--headless"} + c.arguments, folder.path());
    const std::string what = c.arguments.join(' ').toStdString();
    EXPECT_EQ(outcome.status, 2) << what;
    EXPECT_EQ(outcome.out.toStdString(), "") << what;
    EXPECT_TRUE(outcome.err.startsWith("halvex: " + c.error))
        << what << ": " << outcome.err.toStdString();
    EXPECT_EQ(outcome.err.count(u'\n'), 1) << what << ": " << outcome.err.toStdString();
    // No log, no reserved default name, no host list.
    EXPECT_EQ(FilesUnder(folder.path()), QStringList{aFile}) << what;
  }
}

// As root, permission bits do not stop a write: a read-only mount in a
// mount namespace of the program's own does.
TEST(HeadlessProgram, ALogOnAReadOnlyMountIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "a private read-only mount needs root";
  if (QStandardPaths::findExecutable("unshare").isEmpty()) GTEST_SKIP() << "no unshare";
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString shut = folder.filePath("shut");
  ASSERT_TRUE(QDir().mkpath(shut));
  const QString log = shut + "/x.log";
  const Outcome outcome = RunProgram(
      "unshare",
      {"--mount", "--propagation", "private", "sh", "-c",
       "mount --bind -o ro \"$1\" \"$1\" && cd \"$1\" && exec \"$0\" --headless --host 127.0.0.1 "
       "--log \"$1/x.log\"",
       HALVEX_PROGRAM, shut},
      folder.path());
  EXPECT_EQ(outcome.status, 2) << outcome.err.toStdString();
  EXPECT_EQ(
      outcome.err.toStdString(),
      ("halvex: --log " + log + ": cannot write there: Read-only file system\n").toStdString());
  EXPECT_TRUE(FilesUnder(folder.path()).isEmpty())
      << FilesUnder(folder.path()).join(' ').toStdString();
}

// Where JOURNAL_STREAM points: nowhere, at another stream, or at standard error.
enum class Journal { Unset, Elsewhere, StandardError };

class HeadlessProgramRun : public ::testing::TestWithParam<Journal> {};

TEST_P(HeadlessProgramRun, PingsLoopbackUntilSigtermThenWritesTheFooterWithStatusZero) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString errPath = folder.filePath("stderr.txt");
  {
    QFile file(errPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  struct stat errInfo {};
  ASSERT_EQ(::stat(QFile::encodeName(errPath).constData(), &errInfo), 0);
  QProcessEnvironment environment = NoDesktop();
  if (GetParam() == Journal::Elsewhere)
    environment.insert("JOURNAL_STREAM",
                       QString("%1:%2").arg(errInfo.st_dev).arg(errInfo.st_ino + 1));
  if (GetParam() == Journal::StandardError)
    environment.insert("JOURNAL_STREAM", QString("%1:%2").arg(errInfo.st_dev).arg(errInfo.st_ino));
  const QString run = folder.filePath("run");
  ASSERT_TRUE(QDir().mkpath(run));
  // A user service has its runtime folder; without one Qt says so on standard error.
  const QString runtime = folder.filePath("runtime");
  ASSERT_TRUE(QDir().mkpath(runtime));
  ASSERT_TRUE(
      QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  environment.insert("XDG_RUNTIME_DIR", runtime);
  QProcess process;
  process.setProcessEnvironment(environment);
  process.setWorkingDirectory(run);
  process.setStandardErrorFile(errPath, QIODevice::Append);
  process.start(HALVEX_PROGRAM,
                {"--headless", "--host", "127.0.0.1", "--size", "56", "--interval", "5"});
  ASSERT_TRUE(process.waitForStarted(10000));
  const QString log = run + "/HalvexLog.txt";
  // Started, and a few echoes counted before the signal.
  ASSERT_TRUE(WaitFor([&] { return ReadAll(errPath).contains("Last Halvex was Started"); }, 20000))
      << ReadAll(errPath).toStdString();
  WaitFor([] { return false; }, 300);
  ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);
  ASSERT_TRUE(process.waitForFinished(20000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0);

  const QByteArray logBytes = ReadAll(log);
  EXPECT_TRUE(
      logBytes.startsWith("\r\n" + QByteArray(111, '*') + "\r\nLast Halvex was Started at "))
      << logBytes.toStdString();
  EXPECT_EQ(logBytes.count("Last Halvex was Stopped at "), 1) << logBytes.toStdString();
  EXPECT_TRUE(logBytes.endsWith(QByteArray(111, '*') + "\r\n\r\n")) << logBytes.toStdString();
  EXPECT_FALSE(logBytes.contains("Error #")) << logBytes.toStdString();

  const QList<QByteArray> lines = ReadAll(errPath).trimmed().split('\n');
  ASSERT_EQ(lines.size(), 2) << ReadAll(errPath).toStdString();
  const QByteArray prefix = GetParam() == Journal::StandardError ? "<6>halvex: " : "halvex: ";
  EXPECT_TRUE(lines[0].startsWith(prefix + "Last Halvex was Started at "))
      << lines[0].toStdString();
  EXPECT_TRUE(
      lines[0].contains("Ping to : '127.0.0.1'    IP Address :127.0.0.1      PacketSize "
                        "= 56 bytes     TimeOut = 500ms    Ping Delay = 50ms"))
      << lines[0].toStdString();
  EXPECT_TRUE(lines[0].endsWith("Log = " + QFile::encodeName(log))) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].startsWith(prefix + "Last Halvex was Stopped at "))
      << lines[1].toStdString();
  EXPECT_TRUE(lines[1].contains("Fail: 0     %Fail: 0.0000%")) << lines[1].toStdString();
}

INSTANTIATE_TEST_SUITE_P(Journal, HeadlessProgramRun,
                         ::testing::Values(Journal::Unset, Journal::Elsewhere,
                                           Journal::StandardError),
                         [](const auto& info) {
                           switch (info.param) {
                             case Journal::Unset:
                               return "NoJournal";
                             case Journal::Elsewhere:
                               return "JournalElsewhere";
                             default:
                               return "JournalIsStandardError";
                           }
                         });

// halvex --headless runs halvex-headless in its place, with none of Qt's GUI
// libraries loaded: in its build folder the one built beside it, elsewhere
// the installed one by its fixed path, never one that lies beside the path
// it was started through (a copy or a hard link in a user's folder); where
// that is missing it runs the same run itself. No capability is ever left
// ambient for what it starts.
enum class Place {
  BuildFolder,          // the built halvex, halvex-headless beside it
  Alone,                // a copy in a folder of its own
  BesideAnotherProgram  // a copy with a program named halvex-headless beside it
};
struct Placement {
  const char* name;
  Place place;
};

class HeadlessProgramPlace : public ::testing::TestWithParam<Placement> {};

TEST_P(HeadlessProgramPlace, TheRunIsTheSameWhereverItRuns) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  QString program = QStringLiteral(HALVEX_PROGRAM);
  QString expectedExe = QFileInfo(QStringLiteral(HALVEX_HEADLESS_PROGRAM)).canonicalFilePath();
  const QString marker = folder.filePath("other-program-ran");
  if (GetParam().place != Place::BuildFolder) {
    program = folder.filePath("user/halvex");
    ASSERT_TRUE(QDir().mkpath(folder.filePath("user")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(HALVEX_PROGRAM), program));
    // The installed small program where the package is installed, else
    // the copy runs the run itself.
    const QFileInfo installed(QStringLiteral(HALVEX_INSTALLED_HEADLESS_PROGRAM));
    expectedExe = installed.isExecutable() ? installed.canonicalFilePath()
                                           : QFileInfo(program).canonicalFilePath();
  }
  if (GetParam().place == Place::BesideAnotherProgram) {
    QFile other(folder.filePath("user/halvex-headless"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write(("#!/bin/sh\necho ran > '" + marker + "'\nexec sleep 60\n").toLocal8Bit());
    other.close();
    ASSERT_TRUE(other.setPermissions(other.permissions() | QFile::ExeOwner));
  }
  const bool smallProgram = !expectedExe.endsWith(QStringLiteral("/halvex"));
  const QString run = folder.filePath("run");
  ASSERT_TRUE(QDir().mkpath(run));
  QProcess process;
  process.setProcessEnvironment(NoDesktop());
  process.setWorkingDirectory(run);
  process.start(program, {"--headless", "--host", "127.0.0.1", "--interval", "5", "--no-history"});
  ASSERT_TRUE(process.waitForStarted(10000));
  QByteArray err;
  ASSERT_TRUE(WaitFor(
      [&] {
        err += process.readAllStandardError();
        return err.contains("Last Halvex was Started");
      },
      20000))
      << err.toStdString();
  EXPECT_FALSE(QFile::exists(marker)) << "the program beside the copy ran";
  const QString proc = QString("/proc/%1/").arg(process.processId());
  EXPECT_EQ(QFileInfo(proc + "exe").symLinkTarget(), expectedExe);
  const QByteArray maps = ReadAll(proc + "maps");
  EXPECT_TRUE(maps.contains("libQt6Core")) << maps.toStdString();
  EXPECT_EQ(maps.contains("libQt6Widgets"), !smallProgram);
  EXPECT_EQ(maps.contains("libQt6Gui"), !smallProgram);
  // Nothing is handed on to what the run starts.
  const QByteArray status = ReadAll(proc + "status");
  EXPECT_TRUE(status.contains("\nCapAmb:\t0000000000000000\n")) << status.toStdString();
  ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);
  ASSERT_TRUE(process.waitForFinished(20000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0);
  const QByteArray logBytes = ReadAll(run + "/HalvexLog.txt");
  EXPECT_EQ(logBytes.count("Last Halvex was Stopped at "), 1) << logBytes.toStdString();
  EXPECT_TRUE(logBytes.contains("Fail: 0     %Fail: 0.0000%")) << logBytes.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Places, HeadlessProgramPlace,
                         ::testing::Values(Placement{"SmallProgramBeside", Place::BuildFolder},
                                           Placement{"HalvexAlone", Place::Alone},
                                           Placement{"CopyBesideAnotherProgram",
                                                     Place::BesideAnotherProgram}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halvex::test
