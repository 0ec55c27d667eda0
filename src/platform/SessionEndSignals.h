#pragma once
// SIGTERM, SIGHUP and SIGINT (shutdown, logout, kill, Ctrl+C in the
// terminal) end the session the way closing the window does; one that was
// ignored when the program started (nohup, a background job) stays ignored. The handler
// only writes the signal number into a socket pair; a socket notifier
// reads it in the event loop, where closing the window is safe, so a run
// still writes its one footer before the program ends.

#include <QObject>
#include <QSocketNotifier>
#include <memory>

class QWidget;

namespace halvex {

class SessionEndSignals : public QObject {
  Q_OBJECT

 public:
  // Installs the handlers; only one instance may exist at a time. The
  // handlers are put back as they were when it is destroyed.
  explicit SessionEndSignals(QObject* parent = nullptr);
  ~SessionEndSignals() override;

  // True when the socket pair and the three handlers are in place.
  bool Installed() const { return installed_; }

 signals:
  // Emitted in the event loop, once per signal received.
  void Received(int signalNumber);

 private:
  void ReadPending();

  int fds_[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier_;
  bool installed_ = false;
};

// True once a session-end signal has reached the event loop while the
// handlers are in place: the session is ending, and nothing may hold up its
// end (no message box).
bool SessionEndReceived();

// Closes `window` (through its close event) whenever a session-end signal
// arrives; the signals object is owned by the window.
void CloseOnSessionEnd(QWidget& window);

// The same with handlers installed before the window was made, so that a
// signal during its making (it reserves the log file) is not fatal: it
// waits in the socket pair until the event loop reads it.
void CloseOnSessionEnd(SessionEndSignals& endSignals, QWidget& window);

}  // namespace halvex
