// The waits of a ping run: they sleep in the event loop, so handlers run
// while they last, and they end when what they wait for comes, at their
// deadline, or at once when the program ends.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/Yield.h"
#include "support/TimerEventCounter.h"

namespace halvex {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

class Waits : public ::testing::Test {
 protected:
  void SetUp() override { ResumeWaits(); }
  void TearDown() override { ResumeWaits(); }
};

TEST_F(Waits, SleepLastsAtLeastItsTimeOnOneTimerAndRunsHandlersMeanwhile) {
  bool sleeping = false;
  bool handledWhileSleeping = false;
  QTimer::singleShot(20, [&] { handledWhileSleeping = sleeping; });
  test::TimerEventCounter counter;
  const auto start = SteadyClock::now();
  sleeping = true;
  EXPECT_TRUE(SleepUntil(SteadyNow() + 200ms));
  sleeping = false;
  EXPECT_GE(SteadyClock::now() - start, 200ms);
  EXPECT_TRUE(handledWhileSleeping);
  // The handler's timer and the sleep's own one: no ticks every few ms.
  EXPECT_LE(counter.timerEvents, 3);
}

TEST_F(Waits, SleepPastItsDeadlineReturnsAtOnce) {
  const auto start = SteadyClock::now();
  EXPECT_TRUE(SleepUntil(SteadyNow() - 5ms));
  EXPECT_LT(SteadyClock::now() - start, 5s);
}

TEST_F(Waits, EndWaitsCutsASleepShortAndKeepsLaterOnesShort) {
  QTimer::singleShot(20, [] { EndWaits(); });
  const auto start = SteadyClock::now();
  EXPECT_FALSE(SleepUntil(SteadyNow() + 30s));
  EXPECT_LT(SteadyClock::now() - start, 10s);
  EXPECT_TRUE(WaitsEnded());
  EXPECT_FALSE(SleepUntil(SteadyNow() + 30s));
  ResumeWaits();
  EXPECT_TRUE(SleepUntil(SteadyNow() + 1ms));
}

struct SocketPair {
  SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, ends), 0); }
  ~SocketPair() {
    close(ends[0]);
    close(ends[1]);
  }
  int ends[2] = {-1, -1};
};

TEST_F(Waits, ReadableWaitEndsWhenDataComesAndRunsHandlersMeanwhile) {
  SocketPair pair;
  bool waiting = false;
  bool handledWhileWaiting = false;
  QTimer::singleShot(10, [&] { handledWhileWaiting = waiting; });
  QTimer::singleShot(50, [&] { ASSERT_EQ(write(pair.ends[0], "x", 1), 1); });
  const auto start = SteadyClock::now();
  waiting = true;
  EXPECT_EQ(WaitUntilReadable(pair.ends[1], SteadyClock::now() + 30s), WaitEnd::Readable);
  waiting = false;
  EXPECT_GE(SteadyClock::now() - start, 50ms);
  EXPECT_LT(SteadyClock::now() - start, 10s);
  EXPECT_TRUE(handledWhileWaiting);
}

TEST_F(Waits, ReadableWaitSeesWhatIsQueuedAlready) {
  SocketPair pair;
  ASSERT_EQ(write(pair.ends[0], "x", 1), 1);
  EXPECT_EQ(WaitUntilReadable(pair.ends[1], SteadyClock::now() + 30s), WaitEnd::Readable);
}

TEST_F(Waits, ReadableWaitEndsAtItsDeadlineWithoutData) {
  SocketPair pair;
  const auto start = SteadyClock::now();
  EXPECT_EQ(WaitUntilReadable(pair.ends[1], start + 150ms), WaitEnd::Deadline);
  EXPECT_GE(SteadyClock::now() - start, 150ms);
}

TEST_F(Waits, ReadableWaitEndsWhenTheProgramEnds) {
  SocketPair pair;
  QTimer::singleShot(20, [] { EndWaits(); });
  const auto start = SteadyClock::now();
  EXPECT_EQ(WaitUntilReadable(pair.ends[1], start + 30s), WaitEnd::Ended);
  EXPECT_LT(SteadyClock::now() - start, 10s);
}

TEST_F(Waits, ReadableWaitWakesForAQueuedSocketError) {
  // A datagram to a closed loopback port comes back as an ICMP error, queued
  // on the socket: an echo's error answer shows the same way.
  const int sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(sender, 0);
  const int on = 1;
  ASSERT_EQ(setsockopt(sender, IPPROTO_IP, IP_RECVERR, &on, sizeof on), 0);
  // A port that nothing listens on: bound and closed again.
  const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof where;
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
  ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&where), &size), 0);
  close(probe);
  ASSERT_EQ(connect(sender, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
  // Sent once the wait sleeps, so that the error wakes it.
  ssize_t sent = -1;
  QTimer::singleShot(20, [&] { sent = send(sender, "x", 1, 0); });
  const auto start = SteadyClock::now();
  EXPECT_EQ(WaitUntilReadable(sender, start + 30s), WaitEnd::Readable);
  EXPECT_EQ(sent, 1);
  EXPECT_LT(SteadyClock::now() - start, 10s);
  close(sender);
}

TEST_F(Waits, WorkOffThreadRunsHandlersMeanwhileAndHandsItsResultBack) {
  std::atomic<bool> release{false};
  auto result = std::make_shared<int>(0);
  bool handledWhileWorking = false;
  QTimer::singleShot(20, [&] {
    handledWhileWorking = *result == 0;
    release = true;
  });
  EXPECT_TRUE(RunOffThread([result, &release] {
    // Held until the handler ran (or 5 s, so that a blocking wait fails
    // the test instead of hanging it).
    const auto until = SteadyClock::now() + 5s;
    while (!release && SteadyClock::now() < until) std::this_thread::sleep_for(1ms);
    *result = 42;
  }));
  EXPECT_EQ(*result, 42);
  EXPECT_TRUE(handledWhileWorking);
}

TEST_F(Waits, WorkOffThreadIsLeftBehindWhenTheProgramEnds) {
  auto finished = std::make_shared<std::atomic<bool>>(false);
  QTimer::singleShot(20, [] { EndWaits(); });
  EXPECT_FALSE(RunOffThread([finished] {
    std::this_thread::sleep_for(2s);
    *finished = true;
  }));
  EXPECT_FALSE(*finished);
}

}  // namespace
}  // namespace halvex
