#include "support/NotificationBus.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <atomic>

namespace halvex::test {

PrivateSessionBus::PrivateSessionBus() {
  const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  hadPrevious_ = previous != nullptr;
  if (previous) previous_ = previous;
  if (!folder_.isValid()) {
    error_ = QStringLiteral("no temporary folder");
    return;
  }
  // A socket file, not an abstract socket: a program in another network
  // namespace reaches it too.
  const QString config = folder_.filePath(QStringLiteral("bus.conf"));
  QFile file(config);
  if (!file.open(QIODevice::WriteOnly)) {
    error_ = QStringLiteral("cannot write ") + config;
    return;
  }
  file.write(
      QStringLiteral(
          "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
          " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
          "<busconfig>\n"
          "  <type>session</type>\n"
          "  <listen>unix:dir=%1</listen>\n"
          "  <auth>EXTERNAL</auth>\n"
          "  <policy context=\"default\">\n"
          "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
          "    <allow eavesdrop=\"true\"/>\n"
          "    <allow own=\"*\"/>\n"
          "  </policy>\n"
          "</busconfig>\n")
          .arg(folder_.path())
          .toUtf8());
  file.close();
  daemon_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  daemon_.setStandardErrorFile(QProcess::nullDevice());
  daemon_.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                 QStringLiteral("--nopidfile"), QStringLiteral("--print-address")});
  if (!daemon_.waitForStarted(10000)) {
    error_ = QStringLiteral("cannot start dbus-daemon: ") + daemon_.errorString();
    return;
  }
  QByteArray printed;
  while (!printed.contains('\n')) {
    if (!daemon_.waitForReadyRead(10000)) {
      error_ = QStringLiteral("dbus-daemon printed no address");
      return;
    }
    printed += daemon_.readAllStandardOutput();
  }
  address_ = QString::fromLocal8Bit(printed.left(printed.indexOf('\n')).trimmed());
  setenv("DBUS_SESSION_BUS_ADDRESS", address_.toLocal8Bit().constData(), 1);
}

PrivateSessionBus::~PrivateSessionBus() {
  if (hadPrevious_)
    setenv("DBUS_SESSION_BUS_ADDRESS", previous_.constData(), 1);
  else
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  if (daemon_.state() != QProcess::NotRunning) {
    if (frozen_) ::kill(static_cast<pid_t>(daemon_.processId()), SIGCONT);
    daemon_.terminate();
    if (!daemon_.waitForFinished(5000)) {
      daemon_.kill();
      daemon_.waitForFinished(5000);
    }
  }
}

bool PrivateSessionBus::Freeze() {
  if (daemon_.state() != QProcess::Running) return false;
  frozen_ = ::kill(static_cast<pid_t>(daemon_.processId()), SIGSTOP) == 0;
  return frozen_;
}

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
std::atomic<int> serviceCount{0};
}  // namespace

struct FakeNotificationService::Object : QDBusVirtualObject {
  explicit Object(Answer answer) : answer(answer) {}

  QString introspect(const QString&) const override { return QString(); }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != kService) return false;
    const QList<QVariant> args = message.arguments();
    if (message.member() == QStringLiteral("CloseNotification")) {
      NotifyCall call;
      call.member = message.member();
      call.signature = message.signature();
      if (!args.isEmpty()) call.closesId = args[0].toUInt();
      std::lock_guard lock(mutex);
      if (answer == Answer::WithId) connection.send(message.createReply());
      calls.append(call);
      return true;
    }
    if (message.member() != QStringLiteral("Notify")) return false;
    NotifyCall call;
    call.signature = message.signature();
    if (args.size() == 8) {
      call.appName = args[0].toString();
      call.replacesId = args[1].toUInt();
      call.appIcon = args[2].toString();
      call.summary = args[3].toString();
      call.body = args[4].toString();
      call.actions = args[5].canConvert<QDBusArgument>()
                         ? qdbus_cast<QStringList>(args[5].value<QDBusArgument>())
                         : args[5].toStringList();
      if (args[6].canConvert<QDBusArgument>()) {
        const QDBusArgument map = args[6].value<QDBusArgument>();
        map >> call.hints;
      } else {
        call.hints = args[6].toMap();
      }
      // Variant values arrive wrapped; keep what they hold.
      for (auto it = call.hints.begin(); it != call.hints.end(); ++it)
        if (it->canConvert<QDBusVariant>()) *it = it->value<QDBusVariant>().variant();
      call.expireTimeout = args[7].toInt();
    }
    std::lock_guard lock(mutex);
    switch (answer) {
      case Answer::WithId:
        call.answeredId = call.replacesId != 0 ? call.replacesId : nextId++;
        connection.send(message.createReply(QVariant::fromValue(call.answeredId)));
        break;
      case Answer::WithError:
        connection.send(
            message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                     QStringLiteral("the test's service refuses")));
        break;
      case Answer::Never:
        break;  // the caller waits for its own time limit
    }
    calls.append(call);
    return true;
  }

  const Answer answer;
  mutable std::mutex mutex;
  QList<NotifyCall> calls;
  quint32 nextId = 41;
};

FakeNotificationService::FakeNotificationService(const QString& busAddress, Answer answer)
    : object_(std::make_shared<Object>(answer)),
      connectionName_(QStringLiteral("halvex-test-notifications-%1").arg(++serviceCount)) {
  thread_ = new QThread;
  thread_->start();
  object_->moveToThread(thread_);
  QMetaObject::invokeMethod(
      object_.get(),
      [this, busAddress] {
        QDBusConnection bus = QDBusConnection::connectToBus(busAddress, connectionName_);
        if (!bus.isConnected()) return;
        bus.registerVirtualObject(kPath, object_.get());
        registered_ = bus.registerService(kService);
      },
      Qt::BlockingQueuedConnection);
}

FakeNotificationService::~FakeNotificationService() {
  QMetaObject::invokeMethod(
      object_.get(),
      [this] {
        QDBusConnection bus(connectionName_);
        bus.unregisterObject(kPath);
        QDBusConnection::disconnectFromBus(connectionName_);
        object_->moveToThread(nullptr);
      },
      Qt::BlockingQueuedConnection);
  thread_->quit();
  thread_->wait();
  delete thread_;
}

QList<NotifyCall> FakeNotificationService::Calls() const {
  std::lock_guard lock(object_->mutex);
  return object_->calls;
}

bool FakeNotificationService::WaitForCalls(int count, int timeoutMs) const {
  QElapsedTimer clock;
  clock.start();
  while (Calls().size() < count) {
    if (clock.elapsed() > timeoutMs) return false;
    QThread::msleep(10);
  }
  return true;
}

}  // namespace halvex::test
