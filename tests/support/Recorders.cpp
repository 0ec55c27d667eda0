#include "support/Recorders.h"

namespace halvex::test {

MessageBoxRecorder::MessageBoxRecorder() {
  previous_ = SetMessageBoxHandler([this](const QString& text, MessageIcon icon, const QString& title) {
    shown.append({text, icon, title});
    if (onShow) onShow(shown.back());
  });
}

MessageBoxRecorder::~MessageBoxRecorder() { SetMessageBoxHandler(std::move(previous_)); }

ProcessRecorder::ProcessRecorder(bool succeeds) : startSucceeds(succeeds) {
  previous_ = SetProcessLauncher([this](const QString& program, const QStringList& arguments) {
    started.append({program, arguments});
    return startSucceeds;
  });
}

ProcessRecorder::~ProcessRecorder() { SetProcessLauncher(std::move(previous_)); }

FixedClock::FixedClock(QDateTime when) : now(std::move(when)) {
  previous_ = SetClock([this] { return now; });
}

FixedClock::~FixedClock() { SetClock(std::move(previous_)); }

}  // namespace halvex::test
