// A whole ping run from the window against a host in a namespace of the
// test's own, whose link goes down for about two seconds and comes back:
// the log must tell exactly that story.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include "NetNamespace.h"
#include "window/HalvexMain.h"
#include "echo/IcmpEchoEngine.h"
#include "support/Recorders.h"

namespace halvex {
namespace {

// Counts what really went out, so the window's counters can be checked
// against it.
class CountingEngine : public IcmpEchoEngine {
 public:
  std::int32_t SendEcho(const QString& address, const QByteArray& payload, EchoReply& reply,
                        std::int32_t timeoutMs) override {
    ++sent;
    return IcmpEchoEngine::SendEcho(address, payload, reply, timeoutMs);
  }
  int sent = 0;
};

TEST(NetOutage, LinkDownForTwoSecondsGivesOneErrorStartAndOneRecovery) {
  const QString why = test::NetTestBedUnavailable();
  if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();

  test::RoutedHostBed bed;
  const QString hostAddress = QString::fromLatin1(test::RoutedHostBed::kHostAddress);
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString previousFolder = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(folder.path()));
  test::MessageBoxRecorder boxes;
  test::ProcessRecorder processes;

  QString logPath;
  QString goodText, badText;
  int sent = 0;
  {
    // The window, and so every echo socket, lives in the client namespace.
    test::NamespaceScope inClient(bed.client);
    CountingEngine engine;
    HalvexMain window(engine, Regional{});
    window.findChild<QLineEdit*>("TimeOut")->setText("200");
    window.findChild<QLineEdit*>("DelayCount")->setText("5");
    window.findChild<QComboBox*>("IPList")->setEditText(hostAddress);

    QElapsedTimer clock;
    bool wentDown = false, cameBack = false;
    // Down after one second, back two seconds later, stop two seconds after that.
    QTimer script;
    script.setInterval(20);
    QObject::connect(&script, &QTimer::timeout, [&] {
      const qint64 ms = clock.elapsed();
      if (!wentDown && ms >= 1000) {
        wentDown = true;
        bed.SetFarLinkUp(false);
      } else if (wentDown && !cameBack && ms >= 3000) {
        cameBack = true;
        bed.SetFarLinkUp(true);
      } else if (cameBack && ms >= 5000) {
        script.stop();
        window.findChild<QPushButton*>("StopPing")->click();
      }
    });
    clock.start();
    script.start();
    window.findChild<QPushButton*>("StartPing")->click();

    EXPECT_TRUE(cameBack);
    logPath = window.State().LogFilePath;
    goodText = window.findChild<QLineEdit*>("GoodPing")->text();
    badText = window.findChild<QLineEdit*>("BadPing")->text();
    sent = engine.sent;
    EXPECT_TRUE(boxes.shown.isEmpty());
  }

  QFile file(logPath);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString log = QString::fromLatin1(file.readAll());
  QDir::setCurrent(previousFolder);

  // Every echo is counted, the first one too.
  EXPECT_GT(badText.toInt(), 0);
  EXPECT_GT(goodText.toInt(), 10);
  EXPECT_EQ(goodText.toInt() + badText.toInt(), sent);

  EXPECT_EQ(log.count("Error # "), 1) << log.toStdString();
  const QRegularExpression errorStart(
      "Error # (11010   \\[ ip req timed out \\]|11003   \\[ ip dest host unreachable \\])\r\n"
      "           Error was started at: \\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\r\n"
      "                 Ping was OK at: \\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\r\n");
  EXPECT_TRUE(errorStart.match(log).hasMatch()) << log.toStdString();
  EXPECT_EQ(log.count("Ping was OK at: "), 1);
  EXPECT_EQ(log.count("Last Halvex was Started"), 1);
  EXPECT_EQ(log.count("Last Halvex was Stopped"), 1);
  EXPECT_TRUE(log.contains(QStringLiteral("Statistics:     Total:  %1      Pass:  %2      Fail: %3")
                               .arg(sent)
                               .arg(goodText)
                               .arg(badText)))
      << log.toStdString();
}

}  // namespace
}  // namespace halvex
