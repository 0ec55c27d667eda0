#pragma once
// The built program on a real X server, used the way a person does: a
// private Xvfb per test, keys and clicks through xdotool (XTEST, so the
// program cannot tell them from a keyboard and a mouse), and the files the
// program leaves in its own temporary folder.

#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <stdexcept>
#include <string>

namespace halvex::e2e {

class DesktopError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Polls `ready` every 25 ms until it holds or `timeoutMs` has passed.
inline bool WaitUntil(const std::function<bool()>& ready, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!ready()) {
    if (clock.elapsed() > timeoutMs) return false;
    QThread::msleep(25);
  }
  return true;
}

// Why this user cannot send ICMP echoes here (neither a ping socket nor a
// raw socket opens), or the empty text when it can.
inline QString IcmpUnavailable() {
  for (const int type : {SOCK_DGRAM, SOCK_RAW}) {
    const int probe = ::socket(AF_INET, type, IPPROTO_ICMP);
    if (probe >= 0) {
      ::close(probe);
      return QString();
    }
  }
  return QStringLiteral(
      "this user may not send ICMP echoes (net.ipv4.ping_group_range excludes it and it has no "
      "CAP_NET_RAW)");
}

inline QString ReadText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromLatin1(file.readAll());
}

// A virtual X server of its own: -displayfd lets Xvfb pick a free display
// number and tell it, so tests running side by side never meet.
// The X server and the program die with the test even when it is killed on
// its time limit, so no stray server or run outlives it.
inline void DieWithParent(QProcess& process) {
  process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

class XServer {
 public:
  XServer() {
    DieWithParent(server_);
    server_.setStandardErrorFile(QProcess::nullDevice());
    // -noreset: by default the server resets when its last client leaves
    // and turns away a client that connects meanwhile; the short visits of
    // xdotool made the program's own start fail that way now and then.
    server_.start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                   QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp"), QStringLiteral("-noreset")});
    if (!server_.waitForStarted(10000))
      throw DesktopError("cannot start Xvfb: " + server_.errorString().toStdString());
    QByteArray number;
    while (!number.contains('\n')) {
      if (!server_.waitForReadyRead(10000))
        throw DesktopError("Xvfb did not report its display");
      number += server_.readAllStandardOutput();
    }
    display_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
  }
  ~XServer() {
    server_.terminate();
    if (!server_.waitForFinished(5000)) {
      server_.kill();
      server_.waitForFinished(5000);
    }
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const QString& Display() const { return display_; }

  QProcessEnvironment Environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display_);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    environment.remove(QStringLiteral("XAUTHORITY"));
    return environment;
  }

  // Runs a client of this display (xdotool, import) and returns its output.
  QString Run(const QString& program, const QStringList& arguments, int timeoutMs = 15000) const {
    QProcess process;
    process.setProcessEnvironment(Environment());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(timeoutMs))
      throw DesktopError("cannot start " + program.toStdString());
    if (!process.waitForFinished(timeoutMs)) {
      process.kill();
      process.waitForFinished(5000);
      throw DesktopError((program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) +
                          QStringLiteral(": timed out"))
                             .toStdString());
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
      throw DesktopError((program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) +
                          QStringLiteral(": failed"))
                             .toStdString());
    return QString::fromLocal8Bit(process.readAllStandardOutput());
  }

  QString Xdotool(const QStringList& arguments, int timeoutMs = 15000) const {
    return Run(QStringLiteral("xdotool"), arguments, timeoutMs);
  }

  // The first visible window whose title matches `titlePattern`, waiting
  // for it to appear.
  QString WaitForWindow(const QString& titlePattern, int timeoutMs = 15000) const {
    const QString found = FindWindow(titlePattern, timeoutMs);
    if (found.isEmpty()) throw DesktopError("no window titled " + titlePattern.toStdString());
    return found;
  }
  // The same, or the empty text when none appears in time.
  QString FindWindow(const QString& titlePattern, int timeoutMs) const {
    QString found;
    WaitUntil(
        [&] {
          QProcess process;
          process.setProcessEnvironment(Environment());
          process.setStandardErrorFile(QProcess::nullDevice());
          process.start(QStringLiteral("xdotool"),
                        {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                         QStringLiteral("--name"), titlePattern});
          process.waitForFinished(5000);
          found = QString::fromLocal8Bit(process.readAllStandardOutput()).section(u'\n', 0, 0);
          return !found.trimmed().isEmpty();
        },
        timeoutMs);
    return found.trimmed();
  }

  // There is no window manager: the keyboard goes where the focus is put.
  void Focus(const QString& window) const {
    Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
  }

  // Keys as typed on the keyboard: a text, one key or a chord ("ctrl+a").
  void Type(const QString& text) const {
    Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
  }
  void Key(const QString& key) const { Xdotool({QStringLiteral("key"), key}); }

  // A left click at a point inside the window, in the window's pixels.
  void Click(const QString& window, int x, int y) const {
    Xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x),
             QString::number(y), QStringLiteral("click"), QStringLiteral("1")});
  }

  // The whole screen as a PNG file, for a person to look at.
  void Screenshot(const QString& path) const {
    Run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
  }

  // The pixels of one rectangle of a window, to see whether it changed.
  QByteArray Pixels(const QString& window, int x, int y, int width, int height) const {
    QProcess process;
    process.setProcessEnvironment(Environment());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QStringLiteral("import"),
                  {QStringLiteral("-window"), window, QStringLiteral("-crop"),
                   QStringLiteral("%1x%2+%3+%4").arg(width).arg(height).arg(x).arg(y),
                   QStringLiteral("-depth"), QStringLiteral("8"), QStringLiteral("rgb:-")});
    process.waitForFinished(15000);
    return process.readAllStandardOutput();
  }

 private:
  QProcess server_;
  QString display_;
};

// One start of the program in its own fresh folder on the given display.
// `prefix` runs it through another program first (e.g. "ip netns exec").
class Halvex {
 public:
  Halvex(const XServer& x, const QString& folder, const QStringList& prefix = {}) : x_(x) {
    DieWithParent(process_);
    // Each start keeps its echo history in its own folder: tests side by side
    // ping the same addresses.
    QProcessEnvironment environment = x.Environment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder + QStringLiteral("/.data"));
    process_.setProcessEnvironment(environment);
    process_.setWorkingDirectory(folder);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    const QString program = QStringLiteral(HALVEX_PROGRAM);
    if (prefix.isEmpty())
      process_.start(program, {});
    else
      process_.start(prefix.first(), prefix.mid(1) + QStringList{program});
    if (!process_.waitForStarted(10000))
      throw DesktopError("cannot start halvex: " + process_.errorString().toStdString());
    window_ = x.FindWindow(QStringLiteral("^Halvex   V"), 15000);
    if (window_.isEmpty()) throw DesktopError(NoWindowReport());
    x.Focus(window_);
  }
  ~Halvex() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  Halvex(const Halvex&) = delete;
  Halvex& operator=(const Halvex&) = delete;

  const QString& Window() const { return window_; }
  qint64 Pid() const { return process_.processId(); }
  void Signal(int number) const { ::kill(static_cast<pid_t>(process_.processId()), number); }

  // Clicks the centre of a control at its place in the main window.
  void Click(int x, int y) const { x_.Click(window_, x, y); }

  // True when the program ended by itself within the time; its status then
  // tells how (a normal end gives its exit code, a signal gives -1).
  bool WaitForEnd(int timeoutMs) { return process_.waitForFinished(timeoutMs); }
  int ExitStatus() const {
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
  }
  QString Output() { return QString::fromLocal8Bit(process_.readAll()); }

 private:
  // What there is to know when the main window never showed: whether the
  // program still runs, what it printed, and which windows the server has.
  std::string NoWindowReport() {
    QString report = QStringLiteral("no main window after 15 s; the program ");
    // QProcess learns of an end only while it waits.
    if (process_.waitForFinished(500))
      report += process_.exitStatus() == QProcess::NormalExit
                    ? QStringLiteral("ended with status %1").arg(process_.exitCode())
                    : QStringLiteral("was killed by a signal");
    else
      report += QStringLiteral("still runs");
    report += QStringLiteral("; it printed:\n") + Output();
    try {
      report +=
          QStringLiteral("\nwindows on ") + x_.Display() + QStringLiteral(":\n") +
          x_.Run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    } catch (const DesktopError& error) {
      report += QStringLiteral("\n") + QString::fromStdString(error.what());
    }
    return report.toStdString();
  }

  const XServer& x_;
  QProcess process_;
  QString window_;
};

// Centres of the main window's controls, in its pixels.
namespace place {
constexpr int kHostBox[] = {188, 10};
constexpr int kIpOnly[] = {464, 8};
constexpr int kTimeOut[] = {336, 41};
constexpr int kDelayCount[] = {528, 41};
constexpr int kNetSend[] = {140, 192};
constexpr int kPassBox[] = {248, 72, 81, 25};  // left, top, width, height
constexpr int kSaveLogFile[] = {104, 216};
constexpr int kExitButton[] = {580, 260};
constexpr int kHighPer[] = {256, 104, 113, 17};  // left, top, width, height
}  // namespace place

}  // namespace halvex::e2e
