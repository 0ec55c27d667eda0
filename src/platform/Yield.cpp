#include "platform/Yield.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace halvex {

void YieldEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void YieldUntilNextEvent() {
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

}  // namespace halvex
