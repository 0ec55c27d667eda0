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

}  // namespace halvex::test
