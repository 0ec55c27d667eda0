#include "platform/DesktopNotification.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMetaObject>
#include <QThread>
#include <QVariantMap>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace halvex {

struct DesktopNotifications::Series {
  // Read by the caller, written on the notification thread.
  std::atomic<int> unsettled{0};
  std::atomic<bool> failureReported{false};
  // The notification thread's own.
  std::map<int, quint32> ids;  // shown number -> the service's id, 0 for none
  std::set<int> outstanding;   // numbers whose call is still out
  std::map<int, std::vector<std::function<void()>>> afterAnswer;
};

namespace {

using Series = DesktopNotifications::Series;

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

void ReportFailure(Series& series, const QString& why) {
  if (series.failureReported.exchange(true)) return;
  std::fprintf(stderr, "Halvex: a desktop notification could not be shown: %s\n",
               why.toLocal8Bit().constData());
  std::fflush(stderr);
}

// Lives on a thread of its own: connecting to the bus blocks there, never
// in the ping run.
class NoticeWorker : public QObject {
 public:
  void Send(const std::shared_ptr<Series>& series, const QString& address, int number, int replaces,
            const DesktopNotice& notice) {
    if (replaces > 0 && series->outstanding.count(replaces)) {
      // Weak: a series whose call never settles must not keep itself alive.
      const std::weak_ptr<Series> later = series;
      series->afterAnswer[replaces].push_back([=, this] {
        if (const std::shared_ptr<Series> alive = later.lock())
          Send(alive, address, number, replaces, notice);
      });
      return;
    }
    quint32 replacesId = 0;
    if (replaces > 0) {
      const auto known = series->ids.find(replaces);
      if (known != series->ids.end()) replacesId = known->second;
    }
    QString why;
    if (!Connect(address, why)) {
      ReportFailure(*series, why);
      Settle(*series, number, 0);
      return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    const QString entry = QString::fromLatin1(kDesktopEntryId);
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"),
                 QVariant::fromValue(static_cast<uchar>(notice.urgency)));
    hints.insert(QStringLiteral("desktop-entry"), entry);
    call << QStringLiteral("Halvex") << replacesId << entry << notice.summary << notice.body
         << QStringList() << hints << static_cast<qint32>(notice.expireTimeoutMs);
    series->outstanding.insert(number);
    auto* watcher =
        new QDBusPendingCallWatcher(connection_->asyncCall(call, kNotifyCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, series, number](QDBusPendingCallWatcher* finished) {
              const QDBusPendingReply<quint32> reply = *finished;
              finished->deleteLater();
              quint32 id = 0;
              if (reply.isError())
                ReportFailure(*series, reply.error().message());
              else
                id = reply.value();
              Settle(*series, number, id);
            });
  }

  void Withdraw(const std::shared_ptr<Series>& series, const QString& address, int number,
                int shown) {
    if (series->outstanding.count(shown)) {
      const std::weak_ptr<Series> later = series;
      series->afterAnswer[shown].push_back([=, this] {
        if (const std::shared_ptr<Series> alive = later.lock())
          Withdraw(alive, address, number, shown);
      });
      return;
    }
    const auto known = series->ids.find(shown);
    const quint32 id = known != series->ids.end() ? known->second : 0;
    QString why;
    if (id == 0 || !Connect(address, why)) {
      if (id != 0) ReportFailure(*series, why);
      Settle(*series, number, 0);
      return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService,
                                                       QStringLiteral("CloseNotification"));
    call << id;
    series->outstanding.insert(number);
    auto* watcher =
        new QDBusPendingCallWatcher(connection_->asyncCall(call, kNotifyCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, series, number](QDBusPendingCallWatcher* finished) {
              const QDBusPendingReply<> reply = *finished;
              finished->deleteLater();
              if (reply.isError()) ReportFailure(*series, reply.error().message());
              Settle(*series, number, 0);
            });
  }

  void Close() {
    if (connection_) QDBusConnection::disconnectFromBus(connection_->name());
    connection_.reset();
  }

 private:
  // One connection, kept while the bus address stays the same.
  bool Connect(const QString& address, QString& why) {
    if (connection_ && address == address_ && connection_->isConnected()) return true;
    Close();
    const QString name = QStringLiteral("halvex-notifications-%1").arg(++connections_);
    QDBusConnection bus = address.isEmpty()
                              ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)
                              : QDBusConnection::connectToBus(address, name);
    if (!bus.isConnected()) {
      why = bus.lastError().message();
      if (why.isEmpty()) why = QStringLiteral("no session bus");
      QDBusConnection::disconnectFromBus(name);
      return false;
    }
    connection_ = bus;
    address_ = address;
    return true;
  }

  void Settle(Series& series, int number, quint32 id) {
    series.ids[number] = id;
    series.outstanding.erase(number);
    --series.unsettled;
    const auto waiting = series.afterAnswer.find(number);
    if (waiting == series.afterAnswer.end()) return;
    const std::vector<std::function<void()>> next = std::move(waiting->second);
    series.afterAnswer.erase(waiting);
    for (const auto& send : next) send();
  }

  std::optional<QDBusConnection> connection_;
  QString address_;
  int connections_ = 0;
};

QThread* workerThread = nullptr;
NoticeWorker* worker = nullptr;

void StopWorker() {
  if (!worker) return;
  NoticeWorker* leaving = worker;
  worker = nullptr;
  QMetaObject::invokeMethod(
      leaving,
      [leaving] {
        leaving->Close();
        // Deleted as the thread finishes, with the calls still out.
        leaving->deleteLater();
        QThread::currentThread()->quit();
      },
      Qt::QueuedConnection);
  // A thread stuck in a bus connect is left behind rather than waited for.
  if (workerThread->wait(3000)) delete workerThread;
  workerThread = nullptr;
}

NoticeWorker* Worker() {
  if (!worker) {
    workerThread = new QThread;
    workerThread->setObjectName(QStringLiteral("halvex-notify"));
    worker = new NoticeWorker;
    worker->moveToThread(workerThread);
    workerThread->start();
    qAddPostRoutine(StopWorker);
  }
  return worker;
}

void Post(const std::shared_ptr<Series>& series, int number, int replaces,
          const DesktopNotice& notice) {
  ++series->unsettled;
  // Read here, on the caller's thread, where the environment is changed.
  const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
  NoticeWorker* target = Worker();
  QMetaObject::invokeMethod(
      target, [=] { target->Send(series, address, number, replaces, notice); },
      Qt::QueuedConnection);
}

}  // namespace

DesktopNotifications::DesktopNotifications() : series_(std::make_shared<Series>()) {}
DesktopNotifications::~DesktopNotifications() = default;

int DesktopNotifications::Show(const DesktopNotice& notice) {
  Post(series_, ++lastNumber_, 0, notice);
  return lastNumber_;
}

void DesktopNotifications::Replace(int shown, const DesktopNotice& notice) {
  Post(series_, ++lastNumber_, shown, notice);
}

void DesktopNotifications::Withdraw(int shown) {
  const int number = ++lastNumber_;
  ++series_->unsettled;
  const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
  NoticeWorker* target = Worker();
  const std::shared_ptr<Series> series = series_;
  QMetaObject::invokeMethod(
      target, [=] { target->Withdraw(series, address, number, shown); }, Qt::QueuedConnection);
}

int DesktopNotifications::Unsettled() const { return series_->unsettled.load(); }

bool DesktopNotifications::FailureReported() const { return series_->failureReported.load(); }

}  // namespace halvex
