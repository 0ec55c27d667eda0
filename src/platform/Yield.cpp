#include "platform/Yield.h"

#include <poll.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace halvex {

namespace {

using SteadyClock = std::chrono::steady_clock;

// How often a yield looks outside the program: the window system's input,
// timers and sockets need a poll() to be seen, a system call that costs as
// much as a third of a back-to-back echo. A thousandth of a second is far
// below what a person can notice, and a run still sees a click, a key, a
// timer tick or a session's end within it.
constexpr auto kOutsideLookInterval = std::chrono::milliseconds(1);

SteadyClock::time_point lastOutsideLook;

std::atomic<bool> waitsEnded{false};

SteadyClockFunction& InstalledClock() {
  static SteadyClockFunction clock;
  return clock;
}

SleepFunction& InstalledSleep() {
  static SleepFunction sleep;
  return sleep;
}

// Qt's timers count whole milliseconds: rounded up, a timer never fires
// before the deadline it stands for.
int MillisecondsUntil(SteadyTime deadline, SteadyTime now) {
  const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
  return static_cast<int>(std::clamp<std::int64_t>(remaining, 0, 24 * 3600 * 1000));
}

// One sleep in the event loop: returns after the next batch of events, a
// timer's tick or a notifier's among them.
void SleepForNextEvents() {
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  lastOutsideLook = SteadyClock::now();
}

// Threads without an event loop (a test's worker, a benchmark) wait the
// plain way: there are no window events to handle on them.
bool HasEventLoop() { return QAbstractEventDispatcher::instance() != nullptr; }

WaitEnd PollUntilReadable(int descriptor, SteadyTime deadline) {
  for (;;) {
    const auto remaining = std::max(deadline - SteadyClock::now(), SteadyClock::duration::zero());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(remaining);
    const timespec wait{
        static_cast<time_t>(seconds.count()),
        static_cast<long>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(remaining - seconds).count())};
    pollfd watched{descriptor, POLLIN, 0};
    const int ready = ppoll(&watched, 1, &wait, nullptr);
    // Errors and an invalid descriptor are left to the caller's own look.
    if (ready != 0 && !(ready < 0 && errno == EINTR)) return WaitEnd::Readable;
    if (SteadyClock::now() >= deadline) return WaitEnd::Deadline;
  }
}

bool RealSleepUntil(SteadyTime deadline) {
  if (!HasEventLoop()) {
    std::this_thread::sleep_until(deadline);
    return !WaitsEnded();
  }
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  for (;;) {
    if (WaitsEnded()) return false;
    const SteadyTime now = SteadyNow();
    if (now >= deadline) return true;
    // Started again only when it has fired (or a handler held the loop past
    // it): one timer, not a tick per pass of this loop.
    if (!timer.isActive()) timer.start(MillisecondsUntil(deadline, now));
    SleepForNextEvents();
  }
}

}  // namespace

void YieldEvents() {
  const auto now = SteadyClock::now();
  if (now - lastOutsideLook < kOutsideLookInterval) {
    // What the program posted itself, repaints among them, is delivered at
    // every yield: what a person sees is never behind.
    QCoreApplication::sendPostedEvents();
    return;
  }
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  lastOutsideLook = SteadyClock::now();
}

void YieldUntilNextEvent() {
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  lastOutsideLook = SteadyClock::now();
}

SteadyTime SteadyNow() {
  const SteadyClockFunction& clock = InstalledClock();
  return clock ? clock() : SteadyClock::now();
}

SteadyClockFunction SetSteadyClock(SteadyClockFunction clock) {
  SteadyClockFunction previous = std::move(InstalledClock());
  InstalledClock() = std::move(clock);
  return previous;
}

bool SleepUntil(SteadyTime deadline) {
  const SleepFunction& sleep = InstalledSleep();
  return sleep ? sleep(deadline) : RealSleepUntil(deadline);
}

SleepFunction SetSleepUntil(SleepFunction sleep) {
  SleepFunction previous = std::move(InstalledSleep());
  InstalledSleep() = std::move(sleep);
  return previous;
}

WaitEnd WaitUntilReadable(int descriptor, SteadyTime deadline) {
  if (!HasEventLoop()) return PollUntilReadable(descriptor, deadline);
  bool readable = false;
  // A read notifier also fires for a pending socket error, which is how an
  // ICMP error for the echo shows.
  QSocketNotifier notifier(static_cast<qintptr>(descriptor), QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, &notifier, [&readable, &notifier] {
    readable = true;
    // Level-triggered: it would fire again and again until the caller reads.
    notifier.setEnabled(false);
  });
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  for (;;) {
    if (WaitsEnded()) return WaitEnd::Ended;
    if (readable) return WaitEnd::Readable;
    const SteadyTime now = SteadyClock::now();
    if (now >= deadline) return WaitEnd::Deadline;
    if (!timer.isActive()) timer.start(MillisecondsUntil(deadline, now));
    SleepForNextEvents();
  }
}

bool RunOffThread(std::function<void()> work) {
  if (!HasEventLoop()) {
    work();
    return true;
  }
  // Shared with the worker, which may outlive the wait (the program ends
  // during a lookup that the resolver holds for many seconds).
  struct Handover {
    std::mutex lock;
    bool done = false;
    bool abandoned = false;
    QObject* receiver = nullptr;  // lives in this thread while the wait lasts
  };
  auto handover = std::make_shared<Handover>();
  QObject receiver;
  handover->receiver = &receiver;
  std::thread([handover, work = std::move(work)] {
    work();
    const std::lock_guard<std::mutex> held(handover->lock);
    handover->done = true;
    // Posted, so that the sleeping event loop wakes and the wait sees it.
    if (!handover->abandoned)
      QMetaObject::invokeMethod(
          handover->receiver, [] {}, Qt::QueuedConnection);
  }).detach();

  bool done = false;
  for (;;) {
    {
      const std::lock_guard<std::mutex> held(handover->lock);
      done = handover->done;
      if (done || WaitsEnded()) {
        handover->abandoned = true;
        break;
      }
    }
    SleepForNextEvents();
  }
  return done;
}

void EndWaits() {
  waitsEnded.store(true, std::memory_order_relaxed);
  // A wait asleep in the event loop wakes and sees it.
  if (QCoreApplication::instance() != nullptr)
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
}

void ResumeWaits() { waitsEnded.store(false, std::memory_order_relaxed); }

bool WaitsEnded() { return waitsEnded.load(std::memory_order_relaxed); }

}  // namespace halvex
