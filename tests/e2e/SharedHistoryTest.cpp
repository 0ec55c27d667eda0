// One echo history written by several programs at once, as a user has it:
// the window's run with its graph open, a headless run started and stopped
// beside it, and a third run started after that one ended. The file must stay
// whole and every run's seconds must add up to its footer: an end of one
// program must never take the WAL from under the others.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include "DesktopFixture.h"
#include "log/QtPrinters.h"

namespace halvex::e2e {
namespace {

// The history files that a process still holds though they are gone from
// the folder ("... (deleted)"): a sign that another program removed them
// under it.
QStringList DeletedHistoryFiles(qint64 pid) {
  QStringList deleted;
  const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
  for (const QFileInfo& link :
       descriptors.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
    const QString target = link.symLinkTarget();
    if (target.contains(QStringLiteral("history.sqlite")) &&
        target.endsWith(QStringLiteral(" (deleted)")))
      deleted.append(target);
  }
  return deleted;
}

// A headless run of the real program beside the window, on the same
// history, with no display and no log.
class HeadlessBeside {
 public:
  HeadlessBeside(const QString& folder, const QString& host) {
    DieWithParent(process_);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
      environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder + QStringLiteral("/.data"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), folder + QStringLiteral("/.state"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process_.setProcessEnvironment(environment);
    process_.setWorkingDirectory(folder);
    process_.start(
        QStringLiteral(HALVEX_PROGRAM),
        {QStringLiteral("--headless"), QStringLiteral("--host"), host, QStringLiteral("--interval"),
         QStringLiteral("10"), QStringLiteral("--no-log")});
  }
  ~HeadlessBeside() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  bool Started() { return process_.waitForStarted(10000); }
  // SIGTERM, as a service's stop sends it; true when it ended by itself
  // with status 0.
  bool Stop() {
    ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    return process_.waitForFinished(10000) && process_.exitStatus() == QProcess::NormalExit &&
           process_.exitCode() == 0;
  }
  // What it said on standard error: its header and footer lines, and
  // trouble with the history if any.
  QString Errors() {
    errors_ += QString::fromLocal8Bit(process_.readAllStandardError());
    return errors_;
  }

 private:
  QProcess process_;
  QString errors_;
};

QString Sql(const QString& database, const QString& query) {
  QProcess process;
  process.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), database, query});
  if (!process.waitForFinished(30000)) return QStringLiteral("sqlite3 timed out");
  return process.exitCode() == 0 ? QString::fromUtf8(process.readAllStandardOutput()).trimmed()
                                 : QStringLiteral("sqlite3 failed: ") +
                                       QString::fromUtf8(process.readAllStandardError());
}

TEST_F(Desktop, HeadlessRunsBesideTheOpenGraphLeaveTheHistoryWhole) {
  Halvex app(*x_, folder_.path());
  StartQuickRunTo(app, QStringLiteral("127.0.0.1"));
  // Ctrl+G: the graph of the run, which reads the history as it opens.
  x_->Key(QStringLiteral("ctrl+g"));
  const QString graph = x_->WaitForWindow(QStringLiteral("^Halvex graph - 127\\.0\\.0\\.1"));
  QThread::msleep(1500);

  const QString file = folder_.path() + QStringLiteral("/.data/halvex/history.sqlite");
  {
    HeadlessBeside second(folder_.path(), QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(second.Started());
    QThread::msleep(4000);
    ASSERT_TRUE(second.Stop()) << second.Errors().toStdString();
    EXPECT_FALSE(second.Errors().contains(QStringLiteral("echo history")))
        << second.Errors().toStdString();
  }
  QThread::msleep(500);
  EXPECT_EQ(DeletedHistoryFiles(app.Pid()), QStringList())
      << "the window writes into history files that the headless run's end removed";
  EXPECT_TRUE(QFileInfo::exists(file + QStringLiteral("-wal")));

  // A third program starting now must write where the window writes.
  {
    HeadlessBeside third(folder_.path(), QStringLiteral("127.0.0.3"));
    ASSERT_TRUE(third.Started());
    QThread::msleep(3000);
    ASSERT_TRUE(third.Stop()) << third.Errors().toStdString();
    EXPECT_FALSE(third.Errors().contains(QStringLiteral("echo history")))
        << third.Errors().toStdString();
  }

  x_->Xdotool({QStringLiteral("windowunmap"), graph});
  x_->Focus(app.Window());
  StopWithEsc();
  ExitWithButton(app);

  EXPECT_EQ(Sql(file, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
  // Three runs, each stopped, each with its seconds adding up to its figures.
  EXPECT_EQ(Sql(file, QStringLiteral("SELECT host || ' ' || (stopped_ms IS NOT NULL) || ' ' || "
                                     "(total > 0) || ' ' || (total = (SELECT SUM(sent) FROM "
                                     "samples WHERE run_id = runs.id)) FROM runs ORDER BY host")),
            QStringLiteral("127.0.0.1 1 1 1\n127.0.0.2 1 1 1\n127.0.0.3 1 1 1"));
  // And the window's run to its log's footer.
  const Statistics footer = FooterStatistics(Log());
  EXPECT_EQ(Sql(file, QStringLiteral("SELECT total || ' ' || answered || ' ' || failed FROM runs "
                                     "WHERE host = '127.0.0.1'")),
            QStringLiteral("%1 %2 %3").arg(footer.total).arg(footer.pass).arg(footer.fail));
}

}  // namespace
}  // namespace halvex::e2e
