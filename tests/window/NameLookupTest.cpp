// The name lookup at Start Ping runs off the window's thread: a resolver
// that takes seconds leaves the window answering, Exit during it ends the
// program, and the run goes on with what the lookup found.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "window/HalvexMain.h"
#include "echo/IcmpEchoEngine.h"
#include "support/Recorders.h"

namespace halvex::test {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// A resolver that answers after `answerAfter`, or as soon as it is released.
struct SlowResolver {
  std::atomic<bool> release{false};
  std::atomic<bool> answered{false};
  std::atomic<int> lookups{0};
  QString answer;
  std::chrono::milliseconds answerAfter{3000};
};

class NameLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    previousFolder = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    // Shared with the lookup's thread, which may outlive the test's window.
    engine.SetHostLookup([resolver = resolver](const QString&) {
      ++resolver->lookups;
      const auto until = SteadyClock::now() + resolver->answerAfter;
      while (!resolver->release && SteadyClock::now() < until) std::this_thread::sleep_for(1ms);
      resolver->answered = true;
      return resolver->answer;
    });
    window = std::make_unique<HalvexMain>(engine, Regional{});
    window->findChild<QCheckBox*>("IPOnly")->setChecked(false);
    window->findChild<QLineEdit*>("TimeOut")->setText("1000");
  }
  void TearDown() override {
    window.reset();
    QDir::setCurrent(previousFolder);
  }

  void StartRun(const QString& host) {
    window->findChild<QComboBox*>("IPList")->setEditText(host);
    window->findChild<QPushButton*>("StartPing")->click();
  }

  QTemporaryDir folder;
  QString previousFolder;
  MessageBoxRecorder boxes;
  ProcessRecorder processes;
  std::shared_ptr<SlowResolver> resolver = std::make_shared<SlowResolver>();
  IcmpEchoEngine engine;
  std::unique_ptr<HalvexMain> window;
};

TEST_F(NameLookup, SlowLookupLeavesTheWindowAnsweringAndExitEndsTheProgram) {
  bool handledDuringLookup = false;
  QTimer::singleShot(100, [&] {
    handledDuringLookup = resolver->lookups == 1 && !resolver->answered;
    window->findChild<QPushButton*>("ExitButton")->click();
  });
  const auto start = SteadyClock::now();
  StartRun(QStringLiteral("slow.example"));
  EXPECT_TRUE(handledDuringLookup) << "no event was handled while the lookup ran";
  EXPECT_TRUE(window->Ending());
  // Ended at the click, not when the resolver answered.
  EXPECT_FALSE(resolver->answered);
  EXPECT_LT(SteadyClock::now() - start, 2500ms);
  // The run left without an echo or an end phase.
  EXPECT_TRUE(window->findChild<QLineEdit*>("StopTime")->text().isEmpty());
  EXPECT_EQ(window->findChild<QLineEdit*>("GoodPing")->text(), "0");
}

TEST_F(NameLookup, RunGoesOnWithTheAddressFound) {
  resolver->answer = QStringLiteral("127.0.0.1");
  resolver->answerAfter = 300ms;
  bool handledDuringLookup = false;
  QTimer::singleShot(20, [&] { handledDuringLookup = !resolver->answered; });
  // Stopped once the run is well under way.
  QTimer stopper;
  QObject::connect(&stopper, &QTimer::timeout, [&] {
    if (window->findChild<QLineEdit*>("GoodPing")->text().toInt() >= 3)
      window->findChild<QPushButton*>("StopPing")->click();
  });
  stopper.start(20);
  StartRun(QStringLiteral("slow.example"));
  EXPECT_TRUE(handledDuringLookup);
  EXPECT_EQ(window->findChild<QLineEdit*>("HostIp")->text(), "127.0.0.1");
  EXPECT_GE(window->findChild<QLineEdit*>("GoodPing")->text().toInt(), 3);
  EXPECT_EQ(window->findChild<QLineEdit*>("BadPing")->text(), "0");
}

}  // namespace
}  // namespace halvex::test
