// The real program on a real X server, typed into and clicked as a user
// does; what it did is read from the log and the host history it leaves in
// its folder. Pings go to loopback, or to a namespace made by the test.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <memory>

#include "Desktop.h"
#include "log/QtPrinters.h"
#include "net/NetBed6.h"
#include "net/NetNamespace.h"

namespace halvex::e2e {
namespace {

const QString kStarted = QStringLiteral("Last Halvex was Started at ");
const QString kStopped = QStringLiteral("Last Halvex was Stopped at ");
const QString kStarLine(111, u'*');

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
Statistics FooterStatistics(const QString& log) {
  static const QRegularExpression line(
      QStringLiteral("Statistics:     Total:  (\\d+)      Pass:  (\\d+)      Fail: (\\d+)     "
                     "%Fail: (\\S*)\r\n"));
  const QRegularExpressionMatch m = line.match(log);
  if (!m.hasMatch()) return {};
  return {m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4)};
}

TEST_F(Desktop, TypedHostEnterStartsPassCountsUpEscStops) {
  Halvex app(*x_, folder_.path());
  // The host box has the focus at start: the user just types.
  x_->Type(QStringLiteral("127.0.0.1"));
  StartWithEnter();

  const int* pass = place::kPassBox;
  const QByteArray before = x_->Pixels(app.Window(), pass[0], pass[1], pass[2], pass[3]);
  QThread::msleep(1200);
  const QByteArray after = x_->Pixels(app.Window(), pass[0], pass[1], pass[2], pass[3]);
  ASSERT_FALSE(before.isEmpty());
  EXPECT_NE(before, after) << "the Pass box did not change while the run went on";
  Shot(QStringLiteral("running"));

  StopWithEsc();
  ExitWithButton(app);

  const QString log = Log();
  EXPECT_EQ(log.count(kStarted), 1);
  EXPECT_EQ(log.count(kStopped), 1);
  EXPECT_TRUE(log.startsWith(QStringLiteral("\r\n") + kStarLine + QStringLiteral("\r\n") + kStarted))
      << log.toStdString();
  EXPECT_TRUE(log.endsWith(kStarLine + QStringLiteral("\r\n\r\n"))) << log.toStdString();
  EXPECT_EQ(log.count(QStringLiteral("Ping to : '127.0.0.1'    IP Address :")), 2);
  const Statistics stats = FooterStatistics(log);
  EXPECT_GT(stats.pass, 10) << log.toStdString();
  EXPECT_EQ(stats.fail, 0) << log.toStdString();
  EXPECT_EQ(stats.total, stats.pass);
  EXPECT_EQ(stats.rate, "0.0000%");
  EXPECT_EQ(ReadText(Path("lastping")), "\r\n127.0.0.1\r\n");
}

TEST_F(Desktop, HostBoxRunsWhatWasTypedNotALongerRememberedHost) {
  WriteHistory("127.0.0.10\r\n");
  Halvex app(*x_, folder_.path());
  TypeInto(app, place::kHostBox, QStringLiteral("127.0.0.1"));
  Shot(QStringLiteral("typed-prefix-of-history"));
  StartWithEnter();
  StopWithEsc();
  ExitWithButton(app);

  const QString log = Log();
  EXPECT_EQ(log.count(QStringLiteral("Ping to : '127.0.0.1'    IP Address :")), 2)
      << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("127.0.0.10"))) << log.toStdString();
  EXPECT_EQ(ReadText(Path("lastping")), "\r\n127.0.0.1\r\n127.0.0.10\r\n");
}

TEST_F(Desktop, HostBoxKeepsTheCaseItWasTypedInWhenLeft) {
  WriteHistory("LOCALHOST\r\n");
  Halvex app(*x_, folder_.path());
  // Names are allowed once "Ping to IP Address Only" is unchecked.
  app.Click(place::kIpOnly[0], place::kIpOnly[1]);
  TypeInto(app, place::kHostBox, QStringLiteral("localhost"));
  x_->Key(QStringLiteral("Tab"));  // leaves the box
  Shot(QStringLiteral("host-box-left"));
  StartWithEnter();
  StopWithEsc();
  ExitWithButton(app);

  const QString log = Log();
  EXPECT_EQ(log.count(QStringLiteral("Ping to : 'localhost'    IP Address :127.0.0.1  ")), 2)
      << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("LOCALHOST"))) << log.toStdString();
  EXPECT_EQ(ReadText(Path("lastping")), "\r\nlocalhost\r\nLOCALHOST\r\n");
}

TEST_F(Desktop, TimeOutBoxRewritesItselfAtEveryKeystroke) {
  // What the box shows after each typed text, key by key: a text that reads
  // below 1 turns into 500 at once, and the keys after it are added to that.
  const struct {
    const char* typed;
    const char* shown;
  } cases[] = {
      {"250", "250"},   {"0", "500"},   {"2.5", "25"},  // "2." reads 2 and loses its point
      {"1 000", "1000"}, {"x7", "5007"}, {"99999", "32767"},
  };
  Halvex app(*x_, folder_.path());
  TypeInto(app, place::kHostBox, QStringLiteral("127.0.0.1"));
  int runs = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    TypeInto(app, place::kTimeOut, QString::fromLatin1(c.typed));
    if (runs == 0) Shot(QStringLiteral("timeout-typed"));
    StartWithEnter(++runs);
    StopWithEsc(runs);
    // The parameter line of header and footer holds the box's text.
    const QString param = QStringLiteral("     TimeOut = %1ms    Ping Delay =").arg(c.shown);
    EXPECT_EQ(Log().count(param), 2) << Log().toStdString();
  }
  ExitWithButton(app);
}

TEST_F(Desktop, ExitDuringARunWritesOneFooterAndEndsWithStatusZero) {
  Halvex app(*x_, folder_.path());
  x_->Type(QStringLiteral("127.0.0.1"));
  StartWithEnter();
  QThread::msleep(500);
  ExitWithButton(app);
  const QString log = Log();
  EXPECT_EQ(log.count(kStarted), 1);
  EXPECT_EQ(log.count(kStopped), 1) << log.toStdString();
  EXPECT_TRUE(log.endsWith(kStarLine + QStringLiteral("\r\n\r\n"))) << log.toStdString();
  EXPECT_GT(FooterStatistics(log).pass, 0);
}

TEST_F(Desktop, SigtermDuringARunWritesOneFooterAndEndsWithStatusZero) {
  // What a logout or a system shutdown sends.
  Halvex app(*x_, folder_.path());
  x_->Type(QStringLiteral("127.0.0.1"));
  StartWithEnter();
  QThread::msleep(500);
  app.Signal(SIGTERM);
  ASSERT_TRUE(app.WaitForEnd(8000));
  EXPECT_EQ(app.ExitStatus(), 0) << "-1: ended by the signal itself";
  const QString log = Log();
  EXPECT_EQ(log.count(kStarted), 1);
  EXPECT_EQ(log.count(kStopped), 1) << log.toStdString();
  EXPECT_TRUE(log.endsWith(kStarLine + QStringLiteral("\r\n\r\n"))) << log.toStdString();
}

TEST_F(Desktop, ChooserByKeyboardNewFolderAndNameTheNextRunLogsThere) {
  Halvex app(*x_, folder_.path());
  app.Click(place::kSaveLogFile[0], place::kSaveLogFile[1]);
  const QString dialog = x_->WaitForWindow(QStringLiteral("^Dialog Caption$"));
  x_->Focus(dialog);
  // The name box has the focus and holds the current path. A folder with no
  // name after it is refused first; the dialog stays for another try.
  x_->Key(QStringLiteral("ctrl+a"));
  x_->Type(folder_.path() + QStringLiteral("/chosen logs/"));
  x_->Key(QStringLiteral("Return"));
  const QString refusal = x_->FindWindow(QStringLiteral("^LogFile Error$"), 5000);
  ASSERT_FALSE(refusal.isEmpty()) << "a folder without a file name was taken";
  Shot(QStringLiteral("chooser-refusal"));
  x_->Focus(refusal);
  x_->Key(QStringLiteral("Return"));
  ASSERT_TRUE(WaitUntil([&] { return x_->FindWindow("^LogFile Error$", 0).isEmpty(); }, 5000));

  x_->Focus(dialog);
  x_->Key(QStringLiteral("ctrl+a"));
  x_->Type(folder_.path() + QStringLiteral("/chosen logs/run one.txt"));
  Shot(QStringLiteral("chooser"));
  x_->Key(QStringLiteral("Return"));
  ASSERT_TRUE(WaitUntil([&] { return x_->FindWindow("^Dialog Caption$", 0).isEmpty(); }, 5000))
      << "the chooser did not close";

  x_->Focus(app.Window());
  TypeInto(app, place::kHostBox, QStringLiteral("127.0.0.1"));
  const QString chosen = QStringLiteral("chosen logs/run one.txt");
  StartWithEnter(1, chosen);
  StopWithEsc(1, chosen);
  ExitWithButton(app);

  const QString log = Log(chosen);
  EXPECT_EQ(log.count(kStarted), 1);
  EXPECT_EQ(log.count(kStopped), 1);
  EXPECT_FALSE(QFileInfo::exists(Path("HalvexLog.txt"))) << "the default name stays unused";
  // OK moved the current directory, and the host history with it.
  EXPECT_EQ(ReadText(Path("chosen logs/lastping")), "\r\n127.0.0.1\r\n");
  EXPECT_FALSE(QFileInfo::exists(Path("lastping")));
}

TEST_F(Desktop, LinkDownForTwoSecondsGivesOneErrorStartAndOneRecovery) {
  const QString why = test::NetTestBedUnavailable();
  if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();

  test::RoutedHostBed bed;

  // The program and its sockets live in the client namespace; the X server
  // is reached through its socket file.
  Halvex app(*x_, folder_.path(),
             {QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), bed.client.Name()});
  TypeInto(app, place::kTimeOut, QStringLiteral("200"));
  TypeInto(app, place::kDelayCount, QStringLiteral("5"));
  TypeInto(app, place::kHostBox, QString::fromLatin1(test::RoutedHostBed::kHostAddress));
  StartWithEnter();
  QThread::msleep(1000);
  bed.SetFarLinkUp(false);
  QThread::msleep(2000);
  bed.SetFarLinkUp(true);
  QThread::msleep(2000);
  StopWithEsc();
  ExitWithButton(app);

  const QString log = Log();
  EXPECT_EQ(log.count(QStringLiteral("Error # ")), 1) << log.toStdString();
  const QRegularExpression streak(QStringLiteral(
      "Error # (11010   \\[ ip req timed out \\]|11003   \\[ ip dest host unreachable \\])\r\n"
      "           Error was started at: \\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\r\n"
      "                 Ping was OK at: \\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\r\n"));
  EXPECT_TRUE(streak.match(log).hasMatch()) << log.toStdString();
  EXPECT_EQ(log.count(QStringLiteral("Ping was OK at: ")), 1);
  EXPECT_EQ(log.count(kStopped), 1);
  const Statistics stats = FooterStatistics(log);
  EXPECT_GT(stats.fail, 0);
  EXPECT_GT(stats.pass, 10);
}

TEST_F(Desktop, Ipv6HostLinkDownForTwoSecondsGivesOneErrorStartAndOneRecovery) {
  const QString why = test::NetTestBedUnavailable();
  if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();

  test::ClientHost6Bed bed;
  Halvex app(
      *x_, folder_.path(),
      {QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), bed.client.Name()});
  TypeInto(app, place::kTimeOut, QStringLiteral("200"));
  TypeInto(app, place::kDelayCount, QStringLiteral("5"));
  TypeInto(app, place::kHostBox, QStringLiteral("fd00:1::2"));
  StartWithEnter();
  QThread::msleep(1000);
  bed.SetHostSideUp(false);
  QThread::msleep(2000);
  bed.SetHostSideUp(true);
  QThread::msleep(2000);
  StopWithEsc();
  ExitWithButton(app);

  const QString log = Log();
  EXPECT_TRUE(log.contains(QStringLiteral("Ping to : 'fd00:1::2'    IP Address :fd00:1::2      ")))
      << log.toStdString();
  EXPECT_EQ(log.count(QStringLiteral("Error # ")), 1) << log.toStdString();
  const QRegularExpression streak(QStringLiteral(
      "Error # (11010   \\[ ip req timed out \\]|11003   \\[ ip dest host unreachable \\])\r\n"
      "           Error was started at: \\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\r\n"
      "                 Ping was OK at: \\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\r\n"));
  EXPECT_TRUE(streak.match(log).hasMatch()) << log.toStdString();
  EXPECT_EQ(log.count(QStringLiteral("Ping was OK at: ")), 1);
  EXPECT_EQ(log.count(kStopped), 1);
  const Statistics stats = FooterStatistics(log);
  EXPECT_GT(stats.fail, 0);
  EXPECT_GT(stats.pass, 10);
}

}  // namespace
}  // namespace halvex::e2e
