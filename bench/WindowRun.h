#pragma once
// One timed ping run of the real main window against 127.0.0.1, driven the
// way a user drives it: settings typed into its boxes, Start Ping clicked,
// Stop Ping clicked by a timer.

#include <QString>
#include <QWidget>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace halvex::bench {

// A control of the main window by its name; a missing one ends the benchmark.
template <typename Control>
Control* Find(const QWidget& window, const char* name) {
  auto* control = window.findChild<Control*>(QString::fromLatin1(name));
  if (control == nullptr) {
    std::fprintf(stderr, "the main window has no control named %s\n", name);
    std::exit(1);
  }
  return control;
}

// Before the QApplication is made: the window runs without a display.
void UseOffscreenPlatform();

// The kind of ICMP socket that the engine gets here: "datagram", "raw" or "none".
QString SocketKindName();

struct WindowRunSettings {
  int seconds = 5;                // Stop Ping is clicked this long after Start Ping
  QString delayCount = "0";       // the pause between echoes, in 10 ms ticks
  QString bytes = "8000";         // payload bytes
  bool highPerformance = true;    // the "High Performance" box
  bool showWindow = true;         // hidden: no repaint at all
  // The echo history recording, as the program has it: a database of its
  // own in the run's temporary folder.
  bool history = true;
  // The steady figures start this long after Start Ping, past the start
  // sequence (pattern table, first echo, log header).
  int settleSeconds = 0;
};

struct WindowRunResult {
  std::int64_t goodEchoes = 0;
  std::int64_t badEchoes = 0;
  double wallSeconds = 0;  // from the click of Start Ping to the end of the run
  double cpuSeconds = 0;   // process user + system time over the same span
  double steadyWallSeconds = 0;  // from settleSeconds after Start Ping to the end
  double steadyCpuSeconds = 0;
  // Context switches over the steady span: voluntary (wake-ups) and all.
  long steadyWakeUps = 0;
  long steadyContextSwitches = 0;
  // Peak resident memory (ru_maxrss, KiB) of the whole process: once the
  // window stands idle before Start Ping, and once the run has ended.
  long idlePeakKb = 0;
  long runPeakKb = 0;
  QString socketKind;  // "datagram" (ping socket) or "raw", as this namespace allows
};

// Runs in a fresh temporary folder (the window writes its log and host
// history into the current folder) and returns to the previous one after.
// Exits the program with a message when no ICMP socket can be opened, since
// the window would then wait for a message box to be closed.
WindowRunResult RunWindow(const WindowRunSettings& settings);

}  // namespace halvex::bench
