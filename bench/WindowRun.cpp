#include "WindowRun.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "ProcessCpuTime.h"
#include "window/HalvexMain.h"
#include "echo/IcmpEchoEngine.h"
#include "echo/IcmpSocket.h"
#include "store/HistoryRecorder.h"

namespace halvex::bench {

QString SocketKindName() {
  switch (IcmpSocket::Open().Kind()) {
    case IcmpSocketKind::Datagram:
      return QStringLiteral("datagram");
    case IcmpSocketKind::Raw:
      return QStringLiteral("raw");
    case IcmpSocketKind::None:
      break;
  }
  return QStringLiteral("none");
}

void UseOffscreenPlatform() { qputenv("QT_QPA_PLATFORM", "offscreen"); }

WindowRunResult RunWindow(const WindowRunSettings& settings) {
  IcmpEchoEngine engine;
  if (!engine.SocketsInitialize()) {
    std::fprintf(stderr,
                 "no ICMP socket can be opened: run as root, or open "
                 "net.ipv4.ping_group_range to this user's group\n");
    std::exit(1);
  }

  QTemporaryDir folder;
  if (!folder.isValid()) {
    std::fprintf(stderr, "no temporary folder for the log file\n");
    std::exit(1);
  }
  const QString previousFolder = QDir::currentPath();
  QDir::setCurrent(folder.path());

  WindowRunResult result;
  {
    // Made first, so it goes last, as in the program.
    std::unique_ptr<HistoryRecorder> history;
    if (settings.history)
      history = std::make_unique<HistoryRecorder>(folder.filePath(QStringLiteral("history.sqlite")));
    HalvexMain window(engine);
    if (history) window.Events().Add(history.get());
    Find<QComboBox>(window, "IPList")->setEditText(QStringLiteral("127.0.0.1"));
    Find<QLineEdit>(window, "Bytes2Send")->setText(settings.bytes);
    Find<QLineEdit>(window, "DelayCount")->setText(settings.delayCount);
    Find<QCheckBox>(window, "HighPer")->setChecked(settings.highPerformance);
    auto* startButton = Find<QPushButton>(window, "StartPing");
    auto* stopButton = Find<QPushButton>(window, "StopPing");
    if (settings.showWindow) {
      window.show();
      QCoreApplication::processEvents();
    }

    result.idlePeakKb = ProcessPeakResidentKb();

    // Start Ping returns only when the run has ended, so the stop is queued first.
    QTimer::singleShot(settings.seconds * 1000, Qt::PreciseTimer, &window,
                       [stopButton] { stopButton->click(); });
    double steadyCpuBefore = 0;
    ContextSwitches steadySwitchesBefore = ProcessContextSwitches();
    auto steadyWallBefore = std::chrono::steady_clock::now();
    QTimer::singleShot(settings.settleSeconds * 1000, Qt::PreciseTimer, &window, [&] {
      steadyCpuBefore = ProcessCpuSeconds();
      steadySwitchesBefore = ProcessContextSwitches();
      steadyWallBefore = std::chrono::steady_clock::now();
    });
    const double cpuBefore = ProcessCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    startButton->click();
    const auto wallAfter = std::chrono::steady_clock::now();
    const double cpuAfter = ProcessCpuSeconds();
    const ContextSwitches switchesAfter = ProcessContextSwitches();
    result.steadyWakeUps = switchesAfter.voluntary - steadySwitchesBefore.voluntary;
    result.steadyContextSwitches = switchesAfter.all - steadySwitchesBefore.all;
    result.cpuSeconds = cpuAfter - cpuBefore;
    result.wallSeconds = std::chrono::duration<double>(wallAfter - wallBefore).count();
    result.steadyCpuSeconds = cpuAfter - steadyCpuBefore;
    result.steadyWallSeconds = std::chrono::duration<double>(wallAfter - steadyWallBefore).count();
    result.goodEchoes = window.State().GoodCount;
    result.badEchoes = Find<QLineEdit>(window, "BadPing")->text().toLongLong();
    result.runPeakKb = ProcessPeakResidentKb();
  }
  result.socketKind = SocketKindName();

  QDir::setCurrent(previousFolder);
  return result;
}

}  // namespace halvex::bench
