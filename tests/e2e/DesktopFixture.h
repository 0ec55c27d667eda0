#pragma once
// The fixture of the end-to-end tests: a private X server per test, the
// program's own folder, typing and clicking as a user does, and the log's
// records read back.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <memory>

#include "Desktop.h"
#include "net/NetNamespace.h"

namespace halvex::e2e {

inline const QString kStarted = QStringLiteral("Last Halvex was Started at ");
inline const QString kStopped = QStringLiteral("Last Halvex was Stopped at ");
inline const QString kStarLine(111, u'*');

class Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString why = IcmpUnavailable();
    if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(folder_.isValid());
    try {
      x_ = std::make_unique<XServer>();
    } catch (const DesktopError& error) {
      FAIL() << error.what();
    }
  }

  QString Path(const QString& name) const { return folder_.filePath(name); }
  QString Log(const QString& name = QStringLiteral("HalvexLog.txt")) const {
    return ReadText(Path(name));
  }
  // Waits until the log holds `count` of `text`.
  bool LogReaches(const QString& text, int count, int timeoutMs = 8000,
                  const QString& name = QStringLiteral("HalvexLog.txt")) const {
    return WaitUntil([&] { return Log(name).count(text) >= count; }, timeoutMs);
  }
  void WriteHistory(const QByteArray& hosts) const {
    QFile file(Path(QStringLiteral("lastping")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\r\n" + hosts);
  }
  // For a person to look at: HALVEX_E2E_SHOTS names a folder to keep them in.
  void Shot(const QString& name) const {
    const QString folder = qEnvironmentVariable("HALVEX_E2E_SHOTS");
    if (!folder.isEmpty()) x_->Screenshot(folder + u'/' + name + QStringLiteral(".png"));
  }

  // Clicks into a box, selects what it holds and types over it.
  void TypeInto(const Halvex& app, const int (&at)[2], const QString& text) const {
    app.Click(at[0], at[1]);
    x_->Key(QStringLiteral("ctrl+a"));
    x_->Type(text);
  }

  // Enter starts a run; returns when its header is in the log.
  void StartWithEnter(int runs = 1, const QString& log = QStringLiteral("HalvexLog.txt")) const {
    x_->Key(QStringLiteral("Return"));
    ASSERT_TRUE(LogReaches(kStarted, runs, 8000, log)) << "no run header after Enter";
  }
  // Esc stops the run; returns when its footer is in the log.
  void StopWithEsc(int runs = 1, const QString& log = QStringLiteral("HalvexLog.txt")) const {
    x_->Key(QStringLiteral("Escape"));
    ASSERT_TRUE(LogReaches(kStopped, runs, 8000, log)) << "no run footer after Esc";
  }
  // An echo every 50 ms, each given 200 ms: an outage of a second or two
  // is many failures in a row. Returns when the run's header is in the log.
  void StartQuickRunTo(const Halvex& app, const QString& host) const {
    TypeInto(app, place::kTimeOut, QStringLiteral("200"));
    TypeInto(app, place::kDelayCount, QStringLiteral("5"));
    TypeInto(app, place::kHostBox, host);
    StartWithEnter();
  }
  void ExitWithButton(Halvex& app) const {
    app.Click(place::kExitButton[0], place::kExitButton[1]);
    ASSERT_TRUE(app.WaitForEnd(8000)) << "Exit did not end the program";
    EXPECT_EQ(app.ExitStatus(), 0);
  }

  QTemporaryDir folder_;
  std::unique_ptr<XServer> x_;
};

// "Statistics:     Total:  T      Pass:  P      Fail: F     %Fail: R"
struct Statistics {
  int total = -1, pass = -1, fail = -1;
  QString rate;
};
// The program started inside a test bed's namespace; the X server is
// reached through its socket file.
inline QStringList InsideNamespace(const test::NetNamespace& where) {
  return {QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), where.Name()};
}

// One outage record, opened with one of `statuses` (a regular expression)
// and closed by a recovery.
inline QString StreakPattern(const QString& statuses) {
  const QString stamp = QStringLiteral("\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\r\n");
  return QStringLiteral("Error # (") + statuses + QStringLiteral(")\r\n") +
         QStringLiteral("           Error was started at: ") + stamp +
         QStringLiteral("                 Ping was OK at: ") + stamp;
}
inline const QString kTimedOutOrUnreachable =
    QStringLiteral("11010   \\[ ip req timed out \\]|11003   \\[ ip dest host unreachable \\]");

inline Statistics FooterStatistics(const QString& log) {
  static const QRegularExpression line(
      QStringLiteral("Statistics:     Total:  (\\d+)      Pass:  (\\d+)      Fail: (\\d+)     "
                     "%Fail: (\\S*)\r\n"));
  const QRegularExpressionMatch m = line.match(log);
  if (!m.hasMatch()) return {};
  return {m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4)};
}

}  // namespace halvex::e2e
