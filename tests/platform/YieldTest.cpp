#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <thread>

#include "platform/Yield.h"

namespace halvex {
namespace {

class PaintCounter : public QWidget {
 public:
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override { ++paints; }
};

// Yields back to back, as the ping loop does, until `done` holds or a
// second has passed; the number of yields it took, or -1.
template <typename Done>
int YieldsUntil(Done done) {
  QElapsedTimer clock;
  clock.start();
  for (int yields = 0; clock.elapsed() < 1000; ++yields) {
    if (done()) return yields;
    YieldEvents();
  }
  return -1;
}

TEST(Yield, EveryYieldBackToBackDeliversWhatWasPostedBeforeIt) {
  // A loop that yields tens of thousands of times a second must still show
  // every change at the very next yield: repaints are posted events.
  PaintCounter widget;
  widget.resize(40, 20);
  widget.show();
  YieldUntilNextEvent();
  int delivered = 0;
  for (int round = 0; round < 2000; ++round) {
    const int paintsBefore = widget.paints;
    widget.update();
    QMetaObject::invokeMethod(&widget, [&delivered] { ++delivered; }, Qt::QueuedConnection);
    YieldEvents();
    ASSERT_EQ(delivered, round + 1) << "a queued call waited past the yield, round " << round;
    ASSERT_GT(widget.paints, paintsBefore) << "a repaint waited past the yield, round " << round;
  }
}

TEST(Yield, BackToBackYieldsStillSeeTimersAndSockets) {
  // What only a look outside the program shows: a timer that falls due, a
  // byte on a socket (as a session-end signal arrives).
  bool ticked = false;
  QTimer::singleShot(5, [&ticked] { ticked = true; });
  EXPECT_GE(YieldsUntil([&] { return ticked; }), 1) << "the timer never fired";

  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  bool readable = false;
  QSocketNotifier notifier(ends[1], QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
    readable = true;
    notifier.setEnabled(false);
  });
  YieldEvents();
  // A look outside at most a millisecond apart: 2 ms after the byte came,
  // the very next yield must have looked and seen it. A yield that looked
  // less often would miss it here, whatever the machine's load.
  ASSERT_EQ(write(ends[0], "x", 1), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  YieldEvents();
  EXPECT_TRUE(readable) << "a yield 2 ms after the byte came did not look outside";
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
}  // namespace halvex
