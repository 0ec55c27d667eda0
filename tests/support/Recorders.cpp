/*
 * Puts lambdas that capture `this` in place of the message box, process launch and clock functions
 * and hands the displaced ones back at the end, so objects for the same seam must end in the
 * reverse order of their creation.
 */
#include "support/Recorders.h"

namespace halvex::test {

MessageBoxRecorder::MessageBoxRecorder() {
  previous_ = SetMessageBoxHandler([this](const QString& text, MessageIcon icon,
                                          const QString& title, const QString& informative) {
    shown.append({text, icon, title, informative});
    if (onShow) onShow(shown.back());
  });
}

MessageBoxRecorder::~MessageBoxRecorder() { SetMessageBoxHandler(std::move(previous_)); }

ProcessRecorder::ProcessRecorder(bool succeeds) : startSucceeds(succeeds) {
  previous_ = SetProcessLauncher([this](const QString& program, const QStringList& arguments) {
    // A start that is made to fail is recorded too.
    started.append({program, arguments});
    return startSucceeds;
  });
}

ProcessRecorder::~ProcessRecorder() { SetProcessLauncher(std::move(previous_)); }

FixedClock::FixedClock(QDateTime when) : now(std::move(when)) {
  previous_ = SetClock([this] { return now; });
}

FixedClock::~FixedClock() { SetClock(std::move(previous_)); }

FakeClocks::FakeClocks(QDateTime when) : wall(std::move(when)) {
  previousWall_ = SetClock([this] { return wall; });
  previousSteady_ = SetSteadyTimes([this] { return SteadyTimes{monotonicMs, bootMs}; });
}

FakeClocks::~FakeClocks() {
  SetSteadyTimes(std::move(previousSteady_));
  SetClock(std::move(previousWall_));
}

void FakeClocks::Pass(std::int64_t ms) {
  monotonicMs += ms;
  bootMs += ms;
  wall = wall.addMSecs(ms);
}

// From the starting values, Sleep(5000) leaves monotonicMs at 7'000'000 and takes bootMs to
// 9'005'000, so the sleep shows in their difference.
void FakeClocks::Sleep(std::int64_t ms) {
  bootMs += ms;
  wall = wall.addMSecs(ms);
}

void FakeClocks::Set(std::int64_t ms) { wall = wall.addMSecs(ms); }

}  // namespace halvex::test
