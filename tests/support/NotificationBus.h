#pragma once
// A session bus of the test's own and a notification service on it that
// records what it is sent, so no test ever reaches the desktop of the
// person running it. The bus has no service files: nothing on it is
// started on demand, so "no service" stays no service.

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>
#include <memory>
#include <mutex>

class QThread;

namespace halvex::test {

// A dbus-daemon for one test. While it lives, DBUS_SESSION_BUS_ADDRESS
// names it; the previous value comes back when it goes.
class PrivateSessionBus {
 public:
  PrivateSessionBus();
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  // Empty when the bus runs, else why it does not.
  const QString& Error() const { return error_; }
  const QString& Address() const { return address_; }

  // Stops the daemon (SIGSTOP): the kernel still accepts connections on its
  // socket, but nothing on the bus answers any more. The destructor lets it
  // go on before ending it.
  bool Freeze();

 private:
  QTemporaryDir folder_;
  QProcess daemon_;
  QString address_;
  QString error_;
  QByteArray previous_;
  bool hadPrevious_ = false;
  bool frozen_ = false;
};

// One Notify call as the service received it, or a CloseNotification call
// (member "CloseNotification", the id in `closesId`, nothing else set).
struct NotifyCall {
  QString member = QStringLiteral("Notify");
  quint32 closesId = 0;
  QString signature;
  QString appName;
  quint32 replacesId = 0;
  QString appIcon;
  QString summary;
  QString body;
  QStringList actions;
  QVariantMap hints;
  qint32 expireTimeout = 0;
  quint32 answeredId = 0;  // the id it answered with, 0 when it did not answer
};

// org.freedesktop.Notifications on a bus, served on a thread of its own so
// it answers while the test's thread is busy or asleep.
class FakeNotificationService {
 public:
  enum class Answer { WithId, Never, WithError };

  FakeNotificationService(const QString& busAddress, Answer answer = Answer::WithId);
  ~FakeNotificationService();
  FakeNotificationService(const FakeNotificationService&) = delete;
  FakeNotificationService& operator=(const FakeNotificationService&) = delete;

  // True when the service name is ours on the bus.
  bool Registered() const { return registered_; }
  QList<NotifyCall> Calls() const;
  // Waits until at least `count` calls came in; false when they did not in time.
  bool WaitForCalls(int count, int timeoutMs = 10000) const;

  struct Object;

 private:
  std::shared_ptr<Object> object_;
  QThread* thread_ = nullptr;
  QString connectionName_;
  bool registered_ = false;
};

}  // namespace halvex::test
