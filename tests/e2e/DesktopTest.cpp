// The real program on a real X server, typed into and clicked as a user
// does; what it did is read from the log and the host history it leaves in
// its folder. Pings go to loopback, or to a namespace made by the test.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QRegularExpression>
#include <memory>

#include "DesktopFixture.h"
#include "log/QtPrinters.h"
#include "net/NetBed6.h"
#include "net/NetNamespace.h"
#include "support/NotificationBus.h"

namespace halvex::e2e {
namespace {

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

  // The program and its sockets live in the client namespace.
  Halvex app(*x_, folder_.path(), InsideNamespace(bed.client));
  StartQuickRunTo(app, QString::fromLatin1(test::RoutedHostBed::kHostAddress));
  QThread::msleep(1000);
  bed.SetFarLinkUp(false);
  QThread::msleep(2000);
  bed.SetFarLinkUp(true);
  QThread::msleep(2000);
  StopWithEsc();
  ExitWithButton(app);

  const QString log = Log();
  EXPECT_EQ(log.count(QStringLiteral("Error # ")), 1) << log.toStdString();
  const QRegularExpression streak(StreakPattern(kTimedOutOrUnreachable));
  EXPECT_TRUE(streak.match(log).hasMatch()) << log.toStdString();
  EXPECT_EQ(log.count(QStringLiteral("Ping was OK at: ")), 1);
  EXPECT_EQ(log.count(kStopped), 1);
  const Statistics stats = FooterStatistics(log);
  EXPECT_GT(stats.fail, 0);
  EXPECT_GT(stats.pass, 10);
}

// The program's namespace and a host beside it that ignores every echo
// request: each echo waits its whole TimeOut.
struct SilentHostBed {
  static constexpr const char* kSilentHost = test::ClientHostBed::kHostAddress;
  test::ClientHostBed bed;
  SilentHostBed() {
    bed.host.Sysctl(QStringLiteral("net.ipv4.icmp_echo_ignore_all"), QStringLiteral("1"));
  }
  QStringList Prefix() const { return InsideNamespace(bed.client); }
};

class DesktopWait : public Desktop {
 protected:
  void SetUp() override {
    Desktop::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const QString why = test::NetTestBedUnavailable();
    if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
    bed_ = std::make_unique<SilentHostBed>();
  }
  // Starts a run with TimeOut 5000 to the silent host; returns 2 s into the
  // first echo's wait.
  void StartLongWait(Halvex& app) const {
    TypeInto(app, place::kTimeOut, QStringLiteral("5000"));
    TypeInto(app, place::kHostBox, QString::fromLatin1(SilentHostBed::kSilentHost));
    StartWithEnter();
    QThread::msleep(2000);
  }
  void ExpectOneRunWithOneFooter() const {
    const QString log = Log();
    EXPECT_EQ(log.count(kStarted), 1) << log.toStdString();
    EXPECT_EQ(log.count(kStopped), 1) << log.toStdString();
    EXPECT_TRUE(log.endsWith(kStarLine + QStringLiteral("\r\n\r\n"))) << log.toStdString();
  }
  std::unique_ptr<SilentHostBed> bed_;
};

TEST_F(DesktopWait, ExitDuringALongEchoWaitEndsWithinASecondWithOneFooter) {
  Halvex app(*x_, folder_.path(), bed_->Prefix());
  StartLongWait(app);
  app.Click(place::kExitButton[0], place::kExitButton[1]);
  ASSERT_TRUE(app.WaitForEnd(1000)) << "Exit waited for the echo";
  EXPECT_EQ(app.ExitStatus(), 0);
  ExpectOneRunWithOneFooter();
}

TEST_F(DesktopWait, SigtermDuringALongEchoWaitEndsWithinASecondWithOneFooter) {
  Halvex app(*x_, folder_.path(), bed_->Prefix());
  StartLongWait(app);
  app.Signal(SIGTERM);
  ASSERT_TRUE(app.WaitForEnd(1000)) << "the signal waited for the echo";
  EXPECT_EQ(app.ExitStatus(), 0) << "-1: ended by the signal itself";
  ExpectOneRunWithOneFooter();
}

TEST_F(DesktopWait, WindowRepaintsDuringALongEchoWait) {
  Halvex app(*x_, folder_.path(), bed_->Prefix());
  // How High Performance looks checked and unchecked, clicked with the mouse.
  const auto box = [&] {
    return x_->Pixels(app.Window(), place::kHighPer[0], place::kHighPer[1], place::kHighPer[2],
                      place::kHighPer[3]);
  };
  const int clickX = place::kHighPer[0] + 8, clickY = place::kHighPer[1] + place::kHighPer[3] / 2;
  app.Click(clickX, clickY);
  QThread::msleep(300);
  const QByteArray checked = box();
  app.Click(clickX, clickY);
  QThread::msleep(300);
  const QByteArray unchecked = box();
  ASSERT_FALSE(checked.isEmpty());
  ASSERT_NE(checked, unchecked) << "checking the box changed no pixel";

  StartLongWait(app);
  app.Click(clickX, clickY);
  QThread::msleep(300);
  Shot(QStringLiteral("high-performance-during-wait"));
  EXPECT_TRUE(box() == checked) << "the click 2 s into the wait did not show within 0.3 s";
  app.Click(place::kExitButton[0], place::kExitButton[1]);
  ASSERT_TRUE(app.WaitForEnd(8000));
  ExpectOneRunWithOneFooter();
}

// A name lookup that never ends: the name server of the program's namespace
// takes the query and never answers. Exit or a logout inside it ends the
// program at once, and a run that never wrote its header writes nothing:
// neither on a first run nor after a finished one.
struct LookupEnd {
  const char* name;
  bool runBefore;
  bool bySignal;
};

class DesktopLookup : public Desktop, public ::testing::WithParamInterface<LookupEnd> {
 protected:
  void SetUp() override {
    Desktop::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    QString why = test::NetTestBedUnavailable();
    if (why.isEmpty()) why = test::ResolverNotConfinedToFiles();
    if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
    where_ = std::make_unique<test::NetNamespace>(QStringLiteral("dns"));
    nameServer_ = std::make_unique<test::SilentNameServer>(*where_);
  }
  std::unique_ptr<test::NetNamespace> where_;
  std::unique_ptr<test::SilentNameServer> nameServer_;
};

TEST_P(DesktopLookup, EndInsideTheLookupWritesNothingOfThatRun) {
  const LookupEnd end = GetParam();
  Halvex app(*x_, folder_.path(), InsideNamespace(*where_));
  QString before;
  if (end.runBefore) {
    TypeInto(app, place::kHostBox, QStringLiteral("127.0.0.1"));
    StartWithEnter();
    StopWithEsc();
    before = Log();
  }
  app.Click(place::kIpOnly[0], place::kIpOnly[1]);  // names are looked up
  TypeInto(app, place::kHostBox, QStringLiteral("silent.halvex.test"));
  x_->Key(QStringLiteral("Return"));
  ASSERT_TRUE(WaitUntil([&] { return nameServer_->Queries() > 0; }, 8000))
      << "no lookup reached the name server";
  QThread::msleep(300);
  if (end.bySignal)
    app.Signal(SIGTERM);
  else
    app.Click(place::kExitButton[0], place::kExitButton[1]);
  ASSERT_TRUE(app.WaitForEnd(2000)) << "the program waited for the lookup";
  EXPECT_EQ(app.ExitStatus(), 0);
  if (end.runBefore)
    EXPECT_EQ(Log().toStdString(), before.toStdString());
  else
    EXPECT_FALSE(QFileInfo::exists(Path("HalvexLog.txt"))) << Log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(ExitAndLogout, DesktopLookup,
                         ::testing::Values(LookupEnd{"ExitFirstRun", false, false},
                                           LookupEnd{"ExitAfterARun", true, false},
                                           LookupEnd{"SigtermFirstRun", false, true},
                                           LookupEnd{"SigtermAfterARun", true, true}),
                         [](const ::testing::TestParamInfo<LookupEnd>& info) {
                           return std::string(info.param.name);
                         });

// The names of a process's threads (/proc/<pid>/task/*/comm).
QStringList ThreadNames(qint64 pid) {
  QStringList names;
  const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
  for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    names << ReadText(tasks + u'/' + task + QStringLiteral("/comm")).trimmed();
  return names;
}

// The session bus stops answering after the program started (its daemon
// stopped): the alert's desktop notification waits for it in vain, and
// Exit still ends the program right after its footer.
TEST_F(Desktop, ExitEndsTheProgramWhenTheSessionBusNoLongerAnswers) {
  const QString why = test::NetTestBedUnavailable();
  if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
  test::PrivateSessionBus bus;
  ASSERT_EQ(bus.Error(), QString());
  // Only loopback in it: an echo to any other address fails at once.
  test::NetNamespace isolated(QStringLiteral("nobus"));

  Halvex app(*x_, folder_.path(), InsideNamespace(isolated));
  ASSERT_TRUE(bus.Freeze());
  app.Click(place::kNetSend[0], place::kNetSend[1]);
  TypeInto(app, place::kDelayCount, QStringLiteral("2"));
  TypeInto(app, place::kHostBox, QStringLiteral("10.79.0.1"));
  StartWithEnter();
  // The tenth failure in a row sends the notification: its thread starts.
  ASSERT_TRUE(WaitUntil(
      [&] { return ThreadNames(app.Pid()).contains(QStringLiteral("halvex-notify")); }, 8000))
      << "no desktop notification was tried";
  QThread::msleep(500);
  app.Click(place::kExitButton[0], place::kExitButton[1]);
  ASSERT_TRUE(LogReaches(kStopped, 1)) << Log().toStdString();
  EXPECT_TRUE(app.WaitForEnd(2000)) << "the program still runs 2 s after its footer";
  EXPECT_EQ(app.ExitStatus(), 0);
  const QString log = Log();
  EXPECT_EQ(log.count(kStarted), 1);
  EXPECT_EQ(log.count(kStopped), 1);
  EXPECT_TRUE(log.endsWith(kStarLine + QStringLiteral("\r\n\r\n"))) << log.toStdString();
  EXPECT_GE(FooterStatistics(log).fail, 10) << log.toStdString();
}

// One counter of a namespace's own IP statistics (/proc/net/snmp), e.g.
// ("Icmp", "OutEchoReps"); -1 when it cannot be read.
int SnmpCounter(const test::NetNamespace& where, const QString& group, const QString& name) {
  const test::ProgramResult result = test::RunProgram(
      QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), where.Name(),
                             QStringLiteral("cat"), QStringLiteral("/proc/net/snmp")});
  if (result.exitCode != 0) return -1;
  QStringList names;
  for (const QString& line : result.output.split(u'\n')) {
    if (!line.startsWith(group + QStringLiteral(": "))) continue;
    const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
    if (names.isEmpty()) {
      names = fields;
      continue;
    }
    const qsizetype at = names.indexOf(name);
    return at > 0 && at < fields.size() ? fields[at].toInt() : -1;
  }
  return -1;
}

// Sends one echo request from a datagram ping socket inside `where`; the
// test's own, to learn how the kernel counts a send that finds no route.
void SendOneEcho(const test::NetNamespace& where, const char* address) {
  where.RunInside([address] {
    const int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    if (fd < 0) return;
    const unsigned char request[8] = {8, 0, 0, 0, 0, 0, 0, 1};
    sockaddr_in to{};
    to.sin_family = AF_INET;
    inet_pton(AF_INET, address, &to.sin_addr);
    (void)sendto(fd, request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    close(fd);
  });
}

// The computer's own link is already down when Start Ping is pressed and
// comes back: the outage is one streak from the first echo on, and Fail is
// exactly the echoes lost. The kernel counts both sides for the test: every
// echo sent while the link is down fails at once for want of a route (the
// client's OutNoRoutes, by as much per send as one send of the test's own
// shows), and every echo that got through was answered (the host's
// OutEchoReps); with the link down none can wait to arrive late.
TEST_F(Desktop, LinkDownAtStartGivesOneStreakAndFailCountsEveryEchoLost) {
  const QString why = test::NetTestBedUnavailable();
  if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();

  test::ClientHostBed bed;
  bed.client.AllowPingSockets(true);  // a datagram socket counts a send without a route
  bed.SetClientSideUp(false);
  const QString ip = QStringLiteral("Ip"), icmp = QStringLiteral("Icmp");
  const int calibration = SnmpCounter(bed.client, ip, QStringLiteral("OutNoRoutes"));
  SendOneEcho(bed.client, test::ClientHostBed::kHostAddress);
  const int noRouteBefore = SnmpCounter(bed.client, ip, QStringLiteral("OutNoRoutes"));
  const int perSend = noRouteBefore - calibration;
  ASSERT_GT(perSend, 0) << "a send without a route is not counted here";
  const int repliesBefore = SnmpCounter(bed.host, icmp, QStringLiteral("OutEchoReps"));
  ASSERT_GE(noRouteBefore, 0);
  ASSERT_GE(repliesBefore, 0);

  Halvex app(*x_, folder_.path(), InsideNamespace(bed.client));
  StartQuickRunTo(app, QString::fromLatin1(test::ClientHostBed::kHostAddress));
  QThread::msleep(1500);
  bed.SetClientSideUp(true);
  QThread::msleep(2000);
  StopWithEsc();
  ExitWithButton(app);

  const QString log = Log();
  EXPECT_EQ(log.count(QStringLiteral("Error # ")), 1) << log.toStdString();
  // The record comes right after the header: the first echo opened it.
  const QRegularExpression streak(
      QStringLiteral("ms\r\n\r\n \r\n") +
      StreakPattern(QStringLiteral("11002   \\[ ip dest net unreachable \\]")));
  EXPECT_TRUE(streak.match(log).hasMatch()) << log.toStdString();
  EXPECT_EQ(log.count(QStringLiteral("Ping was OK at: ")), 1);
  const Statistics stats = FooterStatistics(log);
  const int noRoutes = SnmpCounter(bed.client, ip, QStringLiteral("OutNoRoutes")) - noRouteBefore;
  // Halvex tries a refused send once more (an ICMP error for an earlier echo
  // can fail one send), so an echo lost for want of a route is two sends.
  const int perEcho = 2 * perSend;
  EXPECT_EQ(noRoutes % perEcho, 0);
  const int lost = noRoutes / perEcho;
  const int answered = SnmpCounter(bed.host, icmp, QStringLiteral("OutEchoReps")) - repliesBefore;
  EXPECT_GT(lost, 0);
  EXPECT_GT(answered, 5);
  EXPECT_EQ(stats.total, stats.pass + stats.fail);
  EXPECT_EQ(stats.pass, answered) << log.toStdString();
  EXPECT_EQ(stats.fail, lost) << "Fail must be every echo lost\n" << log.toStdString();
}

TEST_F(Desktop, LinkDownForThreeSecondsAlertsOnTheDesktopAndTellsOfTheRecovery) {
  const QString why = test::NetTestBedUnavailable();
  if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();

  // The program finds this bus in its environment, as on a desktop.
  test::PrivateSessionBus bus;
  ASSERT_EQ(bus.Error(), QString());
  test::FakeNotificationService service(bus.Address());
  ASSERT_TRUE(service.Registered());
  test::RoutedHostBed bed;

  Halvex app(*x_, folder_.path(), InsideNamespace(bed.client));
  app.Click(place::kNetSend[0], place::kNetSend[1]);
  TypeInto(app, place::kTimeOut, QStringLiteral("100"));
  TypeInto(app, place::kDelayCount, QStringLiteral("0"));
  const QString host = QString::fromLatin1(test::RoutedHostBed::kHostAddress);
  TypeInto(app, place::kHostBox, host);
  StartWithEnter();
  QThread::msleep(1000);
  bed.SetFarLinkUp(false);
  QThread::msleep(3000);
  bed.SetFarLinkUp(true);
  ASSERT_TRUE(LogReaches(QStringLiteral("Ping was OK at: "), 1)) << Log().toStdString();
  const bool bothCame = service.WaitForCalls(2, 15000);
  StopWithEsc();
  ExitWithButton(app);

  const QString log = Log();
  EXPECT_EQ(log.count(QStringLiteral("Error # ")), 1) << log.toStdString();
  EXPECT_EQ(log.count(QStringLiteral("Ping was OK at: ")), 1) << log.toStdString();
  const QRegularExpression streak(QStringLiteral(
      "Error # (11010   \\[ ip req timed out \\]|11003   \\[ ip dest host unreachable \\])\r\n"
      "           Error was started at: (\\S+ \\S+)\r\n"
      "                 Ping was OK at: (\\S+ \\S+)\r\n"
      "Too many errors !!!  There were  (\\d+)  continuous Errors"));
  const QRegularExpressionMatch record = streak.match(log);
  ASSERT_TRUE(record.hasMatch()) << log.toStdString();

  ASSERT_TRUE(bothCame) << "notifications received: " << service.Calls().size();
  const QList<test::NotifyCall> calls = service.Calls();
  ASSERT_EQ(calls.size(), 2);
  EXPECT_EQ(calls[0].appName, "Halvex");
  EXPECT_EQ(calls[0].summary,
            QStringLiteral("Halvex: ") + host + QStringLiteral(" does not answer"));
  // The window probes the path by default: its router (the test bed's
  // router, which stays up) answers, so each notice adds what it showed.
  EXPECT_EQ(calls[0].body, QStringLiteral("10 failed pings in a row since ") + record.captured(2) +
                               QStringLiteral(". Last error: ") + record.captured(1) +
                               QStringLiteral("\nSo far your router still answers."));
  EXPECT_EQ(calls[0].hints.value("urgency").value<uchar>(), 2);
  EXPECT_EQ(calls[0].expireTimeout, 0);
  EXPECT_EQ(calls[1].summary, QStringLiteral("Halvex: ") + host + QStringLiteral(" answers again"));
  EXPECT_TRUE(calls[1].body.startsWith(
      QStringLiteral("Down from %1 to %2: %3 failed pings.\nNot known: your router answered all ")
          .arg(record.captured(2), record.captured(3), record.captured(4))))
      << calls[1].body.toStdString();
  EXPECT_NE(calls[0].answeredId, 0u);
  EXPECT_EQ(calls[1].replacesId, calls[0].answeredId);
}

TEST_F(Desktop, Ipv6HostLinkDownForTwoSecondsGivesOneErrorStartAndOneRecovery) {
  const QString why = test::NetTestBedUnavailable();
  if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();

  test::ClientHost6Bed bed;
  Halvex app(*x_, folder_.path(), InsideNamespace(bed.client));
  StartQuickRunTo(app, QStringLiteral("fd00:1::2"));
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
  // The link is the program's own: until the kernel has taken in that its
  // carrier went (up to a second), each frame is dropped at the veth and the
  // send itself fails with ENOBUFS, so the streak may open with 11006.
  const QRegularExpression streak(
      StreakPattern(kTimedOutOrUnreachable + QStringLiteral("|11006   \\[ ip no resources \\]")));
  EXPECT_TRUE(streak.match(log).hasMatch()) << log.toStdString();
  EXPECT_EQ(log.count(QStringLiteral("Ping was OK at: ")), 1);
  EXPECT_EQ(log.count(kStopped), 1);
  const Statistics stats = FooterStatistics(log);
  EXPECT_GT(stats.fail, 0);
  EXPECT_GT(stats.pass, 10);
}

}  // namespace
}  // namespace halvex::e2e
