#pragma once
// Recorders for the platform seams. Each installs itself for its lifetime
// and puts the previous seam back when it goes.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/ProcessStart.h"

namespace halvex::test {

struct ShownMessage {
  QString text;
  MessageIcon icon;
  QString title;
  QString informative;
};

class MessageBoxRecorder {
 public:
  MessageBoxRecorder();
  ~MessageBoxRecorder();
  QList<ShownMessage> shown;
  // Runs inside the "modal" box, after it has been recorded.
  std::function<void(const ShownMessage&)> onShow;

 private:
  MessageBoxHandler previous_;
};

struct StartedProcess {
  QString program;
  QStringList arguments;
};

class ProcessRecorder {
 public:
  explicit ProcessRecorder(bool startSucceeds = true);
  ~ProcessRecorder();
  QList<StartedProcess> started;
  bool startSucceeds;

 private:
  ProcessLauncher previous_;
};

// A clock that stands still until moved.
class FixedClock {
 public:
  explicit FixedClock(QDateTime now);
  ~FixedClock();
  QDateTime now;

 private:
  ClockFunction previous_;
};

// The wall clock and the two steady clocks of one computer, moved together:
// time passing moves all three, a sleep stops the monotonic clock only, and
// setting the clock moves the wall clock alone.
class FakeClocks {
 public:
  explicit FakeClocks(QDateTime wall);
  ~FakeClocks();
  void Pass(std::int64_t ms);
  void Sleep(std::int64_t ms);
  void Set(std::int64_t ms);  // forward, or back when negative

  QDateTime wall;
  std::int64_t monotonicMs = 7'000'000;
  std::int64_t bootMs = 9'000'000;

 private:
  ClockFunction previousWall_;
  SteadyTimesFunction previousSteady_;
};

}  // namespace halvex::test
