#include "platform/SessionEndSignals.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace halvex {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// Written by the handler, read only in the event loop.
volatile std::sig_atomic_t writeEnd = -1;
struct sigaction previous[3];
bool sessionEndReceived = false;

extern "C" void OnSessionEndSignal(int signalNumber) {
  // Only async-signal-safe calls here: write and errno.
  const int savedErrno = errno;
  const unsigned char number = static_cast<unsigned char>(signalNumber);
  if (writeEnd >= 0) {
    [[maybe_unused]] const ssize_t written = write(writeEnd, &number, 1);
  }
  errno = savedErrno;
}

}  // namespace

SessionEndSignals::SessionEndSignals(QObject* parent) : QObject(parent) {
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds_) != 0) return;
  writeEnd = fds_[0];
  notifier_ = std::make_unique<QSocketNotifier>(fds_[1], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { ReadPending(); });

  struct sigaction action = {};
  action.sa_handler = OnSessionEndSignal;
  sigemptyset(&action.sa_mask);
  // Restarted calls keep a blocking echo wait from failing on the signal.
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) {
    // A signal ignored when the program started stays ignored: "nohup"
    // ignores SIGHUP, a shell's background job SIGINT, and they mean it.
    sigaction(kSignals[i], nullptr, &previous[i]);
    if (previous[i].sa_handler == SIG_IGN && !(previous[i].sa_flags & SA_SIGINFO)) continue;
    sigaction(kSignals[i], &action, nullptr);
  }
  installed_ = true;
}

SessionEndSignals::~SessionEndSignals() {
  if (installed_)
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &previous[i], nullptr);
  writeEnd = -1;
  sessionEndReceived = false;
  notifier_.reset();
  for (int& fd : fds_)
    if (fd >= 0) close(fd);
}

void SessionEndSignals::ReadPending() {
  unsigned char numbers[16];
  for (;;) {
    const ssize_t count = read(fds_[1], numbers, sizeof numbers);
    if (count <= 0) break;
    sessionEndReceived = true;
    for (ssize_t i = 0; i < count; ++i) emit Received(numbers[i]);
  }
}

bool SessionEndReceived() { return sessionEndReceived; }

}  // namespace halvex
