// The echo's wait sleeps in the event loop: the About dialog opens and
// closes while an echo waits for a host in a namespace of the test's own,
// and what the kernel received meanwhile is judged by when it came, not by
// when the dialog let the program read it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>

#include "window/HalvexMain.h"
#include "echo/IcmpEchoEngine.h"
#include "net/EchoResponder.h"
#include "net/NetNamespace.h"
#include "support/Recorders.h"

namespace halvex {
namespace {

using test::ClientHostBed;
using test::EchoResponder;
using test::ResponderAction;
using SteadyClock = std::chrono::steady_clock;

enum class SocketPath { Datagram, RawOnly };

void PrintTo(SocketPath path, std::ostream* out) {
  *out << (path == SocketPath::Datagram ? "datagram sockets allowed" : "raw sockets only");
}

// Opens the About dialog 50 ms into the wait of echoes 1 and 2 and closes it
// `holdMs` after their send, well past their deadline.
class DialogDuringWaitEngine : public IcmpEchoEngine {
 public:
  std::int32_t SendEcho(const QString& address, const QByteArray& payload, EchoReply& reply,
                        std::int32_t timeoutMs) override {
    const int echo = sent++;
    if (echo == 1 || echo == 2) {
      QTimer::singleShot(50, [this] {
        if (waiting) ++dialogsOpenedDuringWait;
        window->findChild<QPushButton*>("Help")->click();
      });
      QTimer::singleShot(holdMs, [] {
        if (QWidget* dialog = QApplication::activeModalWidget()) dialog->close();
      });
    }
    if (echo == 3)
      QTimer::singleShot(0, [this] { window->findChild<QPushButton*>("StopPing")->click(); });
    waiting = true;
    const std::int32_t status = IcmpEchoEngine::SendEcho(address, payload, reply, timeoutMs);
    waiting = false;
    roundTrips.append(reply.RoundTripTime);
    statuses.append(status);
    return status;
  }

  HalvexMain* window = nullptr;
  int holdMs = 1800;
  int sent = 0;
  bool waiting = false;
  int dialogsOpenedDuringWait = 0;
  QList<std::uint32_t> roundTrips;
  QList<std::int32_t> statuses;
};

class EchoWait : public ::testing::TestWithParam<SocketPath> {
 protected:
  void SetUp() override {
    const QString why = test::NetTestBedUnavailable();
    if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(folder.isValid());
    previousFolder = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
  }
  void TearDown() override {
    if (!previousFolder.isEmpty()) QDir::setCurrent(previousFolder);
  }

  QTemporaryDir folder;
  QString previousFolder;
  test::MessageBoxRecorder boxes;
  test::ProcessRecorder processes;
};

TEST_P(EchoWait, AboutDialogDuringTheWaitKeepsTheRealRoundTripAndTheDeadline) {
  ClientHostBed bed;
  bed.client.AllowPingSockets(GetParam() == SocketPath::Datagram);
  using A = ResponderAction;
  // The run's first echo and echo 3 are answered at once; echo 1 after
  // 400 ms, inside its 1000 ms; echo 2 after 1300 ms, past it. The dialog
  // holds both waits until 1800 ms after the send.
  EchoResponder responder(bed.host, bed.link.rightInterface, QStringLiteral("10.77.0.3/24"),
                          {{{A::Reply}}, {{A::Reply, 400}}, {{A::Reply, 1300}}, {{A::Reply}}});
  QString good, bad, status, longest;
  DialogDuringWaitEngine engine;
  {
    test::NamespaceScope inClient(bed.client);
    HalvexMain window(engine, Regional{});
    engine.window = &window;
    window.findChild<QCheckBox*>("IPOnly")->setChecked(true);
    window.findChild<QLineEdit*>("TimeOut")->setText("1000");
    window.findChild<QComboBox*>("IPList")->setEditText(
        QString::fromLatin1(ClientHostBed::kHostAddress));
    window.findChild<QPushButton*>("StartPing")->click();
    good = window.findChild<QLineEdit*>("GoodPing")->text();
    bad = window.findChild<QLineEdit*>("BadPing")->text();
    status = window.findChild<QLineEdit*>("PingStatus")->text();
    longest = window.findChild<QLineEdit*>("MaxReplyTime")->text();
  }
  responder.Stop();
  EXPECT_EQ(responder.Failure(), "");
  ASSERT_EQ(engine.statuses.size(), 4);
  // The dialog opened while each of the two echoes still waited.
  EXPECT_EQ(engine.dialogsOpenedDuringWait, 2);
  // Received 400 ms after its send, read some 1800 ms after it: a good echo
  // with its own round trip.
  EXPECT_EQ(engine.statuses[1], 0);
  EXPECT_GE(engine.roundTrips[1], 400u);
  EXPECT_LT(engine.roundTrips[1], 1000u);
  // Received after its deadline, though read with the other one's timing:
  // a timeout.
  EXPECT_EQ(engine.statuses[2], 11010);
  EXPECT_EQ(engine.statuses[3], 0);
  EXPECT_EQ(good, "3");
  EXPECT_EQ(bad, "1");
  EXPECT_EQ(status, "11010   [ ip req timed out ]");
  EXPECT_EQ(longest, QString::number(engine.roundTrips[1]) + "ms");
}

TEST_P(EchoWait, ExitDuringALongWaitEndsTheRunAtOnceWithOneFooter) {
  ClientHostBed bed;
  bed.client.AllowPingSockets(GetParam() == SocketPath::Datagram);
  // The host answers the run's first echo only; the next one waits 5 s.
  EchoResponder responder(bed.host, bed.link.rightInterface, QStringLiteral("10.77.0.3/24"),
                          {{{ResponderAction::Reply}}});
  QString logPath;
  SteadyClock::duration waited{};
  bool ending = false;
  {
    test::NamespaceScope inClient(bed.client);
    IcmpEchoEngine engine;
    HalvexMain window(engine, Regional{});
    window.findChild<QCheckBox*>("IPOnly")->setChecked(true);
    window.findChild<QLineEdit*>("TimeOut")->setText("5000");
    window.findChild<QComboBox*>("IPList")->setEditText(
        QString::fromLatin1(ClientHostBed::kHostAddress));
    // A second into the run: inside the second echo's wait.
    QTimer::singleShot(1000, [&] { window.findChild<QPushButton*>("ExitButton")->click(); });
    const auto start = SteadyClock::now();
    window.findChild<QPushButton*>("StartPing")->click();
    waited = SteadyClock::now() - start;
    ending = window.Ending();
    logPath = window.State().LogFilePath;
  }
  responder.Stop();
  EXPECT_TRUE(ending);
  // The echo in flight was given up, not waited out.
  EXPECT_LT(waited, std::chrono::milliseconds(4000));
  QFile file(logPath);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString log = QString::fromLatin1(file.readAll());
  EXPECT_EQ(log.count("Last Halvex was Started"), 1) << log.toStdString();
  EXPECT_EQ(log.count("Last Halvex was Stopped"), 1) << log.toStdString();
  EXPECT_EQ(log.count("Error # "), 0) << log.toStdString();
}

INSTANTIATE_TEST_SUITE_P(SocketPaths, EchoWait,
                         ::testing::Values(SocketPath::Datagram, SocketPath::RawOnly));

}  // namespace
}  // namespace halvex
