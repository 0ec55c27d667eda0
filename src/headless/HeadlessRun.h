#pragma once
// A ping run without a window: halvex --headless. It is the window's own
// run (PingRun), its view the options instead of the window's boxes; so the
// echoes, the streaks, the log and every listener of the run are those of
// the window. What it prints comes from a listener of its own
// (StderrReporter). It needs neither widgets nor a display.

#include <QStringList>
#include <functional>
#include <memory>

#include "headless/HeadlessOptions.h"
#include "headless/StderrReporter.h"
#include "path/PathWatch.h"
#include "run/RunEvents.h"
#include "echo/EchoEngine.h"
#include "platform/Regional.h"

namespace halvex {

class PingRun;

struct HeadlessSetup {
  Regional regional = Regional::FromCLocale();
  bool journal = false;          // prefix each line with its journald priority
  StderrReporter::Writer write;  // empty: standard error
  // Makes the listener that keeps the run's echo history; asked for once,
  // unless the options turned the history off. Empty: no history is kept.
  std::function<std::unique_ptr<RunListener>()> history;
  // Makes what probes the path during outages and judges where it broke;
  // asked for once, unless the options turned it off. Empty: not probed.
  std::function<std::unique_ptr<PathWatch>()> pathWatch;
  // Makes what seeds the run's degraded detector with the host's usual
  // round trip; asked for once, unless the options turned the history or
  // the degraded spells off. Empty: the run learns its usual on its own.
  std::function<std::unique_ptr<RunListener>(PingRun&)> usualSeed;
};

// Runs one ping run until a session-end signal (status 0), until "stop
// after first error" stops it (3), or until it fails (1); a log that cannot
// be written is refused before anything is written (2). A QCoreApplication
// must exist; the engine serves the run.
int RunHeadless(const HeadlessOptions& options, EchoEngine& engine, HeadlessSetup setup);

// The program's entry for --headless, before any QCoreApplication exists:
// reads the options, starts Qt without a display, and runs. `arguments`
// holds what followed the program's name, without --headless. Returns the
// exit status.
int HeadlessMain(int argc, char** argv, const QStringList& arguments);

}  // namespace halvex
