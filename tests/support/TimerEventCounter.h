#pragma once
// Counts the timer events that reach any object while it lives: how often a
// wait woke the program.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace halvex::test {

class TimerEventCounter : public QObject {
 public:
  TimerEventCounter() { QCoreApplication::instance()->installEventFilter(this); }
  ~TimerEventCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
  int timerEvents = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Timer) ++timerEvents;
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace halvex::test
