#pragma once
// Network namespaces for tests that send real ICMP: every address they use
// lives in namespaces made here and is gone when the test ends, so nothing
// outside this machine (or outside the test) is ever reached.
//
//   NetNamespace client("client"), host("host");
//   VethLink link = JoinByVeth(client, "10.77.0.1/24", host, "10.77.0.2/24");
//   client.AllowPingSockets(true);
//   int status = client.RunInside([&] { return engine.SendEcho(...); });
//
// A socket belongs to the namespace of the thread that creates it, and the
// network namespace can be switched per thread: RunInside runs a callable
// on a fresh thread that has entered the namespace; NamespaceScope moves the
// current thread in and back (for code that must stay on the main thread,
// such as a window). Setup failures throw NetSetupError; every namespace
// is deleted by its destructor, which also removes its veth ends.
// Needs root: call NetTestBedUnavailable() first and skip when it says why.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

namespace halvex::test {

class NetSetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ProgramResult {
  int exitCode = -1;  // -1: did not start, crashed or timed out
  QString output;     // standard output and error together
};

// Runs a program without a shell and waits for it.
inline ProgramResult RunProgram(const QString& program, const QStringList& arguments,
                                int timeoutMs = 30000) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  ProgramResult result;
  if (!process.waitForStarted(timeoutMs)) {
    result.output = program + QStringLiteral(": ") + process.errorString();
    return result;
  }
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished(5000);
    result.output = program + QStringLiteral(": timed out");
    return result;
  }
  result.output = QString::fromLocal8Bit(process.readAll());
  if (process.exitStatus() == QProcess::NormalExit) result.exitCode = process.exitCode();
  return result;
}

inline void RunOrThrow(const QString& program, const QStringList& arguments) {
  const ProgramResult result = RunProgram(program, arguments);
  if (result.exitCode != 0)
    throw NetSetupError((program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) +
                         QStringLiteral(" failed: ") + result.output.trimmed())
                            .toStdString());
}

inline const QString& NamespacePrefix() {
  static const QString prefix = QStringLiteral("hvx-");
  return prefix;
}

// Namespaces left by test programs that died before their destructors ran
// ("hvx-<role>-<pid>-<n>" whose pid is gone).
inline void RemoveStaleNamespaces() {
  const QStringList names = QDir(QStringLiteral("/run/netns")).entryList(QDir::Files);
  for (const QString& name : names) {
    if (!name.startsWith(NamespacePrefix())) continue;
    const QStringList parts = name.split(QLatin1Char('-'));
    if (parts.size() < 4) continue;
    bool isNumber = false;
    const pid_t owner = static_cast<pid_t>(parts[parts.size() - 2].toInt(&isNumber));
    if (!isNumber || owner <= 0) continue;
    if (kill(owner, 0) != 0 && errno == ESRCH)
      RunProgram(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), name});
  }
}

// Why real-network tests cannot run here, or the empty text when they can.
// Checked once per test program.
inline QString NetTestBedUnavailable() {
  static const QString reason = [] {
    if (geteuid() != 0)
      return QStringLiteral("real-network tests need root to create network namespaces");
    RemoveStaleNamespaces();
    const QString probe = NamespacePrefix() + QStringLiteral("probe-%1-0").arg(getpid());
    const ProgramResult added =
        RunProgram(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("add"), probe});
    if (added.exitCode != 0)
      return QStringLiteral("ip netns is unusable here: ") + added.output.trimmed();
    RunProgram(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), probe});
    return QString();
  }();
  return reason;
}

// Moves the calling thread's network into the named namespace.
inline void EnterNamespaceFile(const QString& path) {
  const int descriptor = open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0)
    throw NetSetupError("cannot open " + path.toStdString() + ": " + std::strerror(errno));
  const int entered = setns(descriptor, CLONE_NEWNET);
  const int error = errno;
  close(descriptor);
  if (entered != 0)
    throw NetSetupError("setns into " + path.toStdString() + " failed: " + std::strerror(error));
}

class NetNamespace {
 public:
  // Creates "hvx-<role>-<pid>-<n>" with its loopback up.
  explicit NetNamespace(const QString& role) : name_(UniqueName(role)) {
    RunOrThrow(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("add"), name_});
    try {
      Ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
          QStringLiteral("up")});
    } catch (...) {
      Remove();
      throw;
    }
  }
  ~NetNamespace() { Remove(); }
  NetNamespace(const NetNamespace&) = delete;
  NetNamespace& operator=(const NetNamespace&) = delete;

  const QString& Name() const { return name_; }
  QString Path() const { return QStringLiteral("/run/netns/") + name_; }

  // "ip -n <name> <arguments>", e.g. Ip({"route", "add", "blackhole", "10.71.8.0/24"}).
  void Ip(const QStringList& arguments) const {
    RunOrThrow(QStringLiteral("ip"), QStringList{QStringLiteral("-n"), name_} + arguments);
  }

  void Sysctl(const QString& key, const QString& value) const {
    RunOrThrow(QStringLiteral("ip"),
               {QStringLiteral("netns"), QStringLiteral("exec"), name_, QStringLiteral("sysctl"),
                QStringLiteral("-qw"), key + QLatin1Char('=') + value});
  }

  // Opens unprivileged ICMP datagram sockets to every group, or closes them so
  // that only raw sockets (root) remain.
  void AllowPingSockets(bool allowed) const {
    Sysctl(QStringLiteral("net.ipv4.ping_group_range"),
           allowed ? QStringLiteral("0 2147483647") : QStringLiteral("1 0"));
  }

  // Forwards between its links and answers every packet it cannot forward
  // with an ICMP error, unthrottled (the kernel may still limit errors per peer).
  void MakeRouter() const {
    Sysctl(QStringLiteral("net.ipv4.ip_forward"), QStringLiteral("1"));
    Sysctl(QStringLiteral("net.ipv4.icmp_ratelimit"), QStringLiteral("0"));
  }

  // Runs `function` on a new thread inside this namespace and returns its
  // result; an exception from it (or from entering) is rethrown here.
  template <class Function>
  std::invoke_result_t<Function&> RunInside(Function&& function) const {
    using Result = std::invoke_result_t<Function&>;
    std::exception_ptr failure;
    [[maybe_unused]] std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>>
        result{};
    std::thread worker([&] {
      try {
        EnterNamespaceFile(Path());
        if constexpr (std::is_void_v<Result>)
          function();
        else
          result.emplace(function());
      } catch (...) {
        failure = std::current_exception();
      }
    });
    worker.join();
    if (failure) std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<Result>) return std::move(*result);
  }

 private:
  static QString UniqueName(const QString& role) {
    static std::atomic<int> counter{0};
    return NamespacePrefix() + role + QStringLiteral("-%1-%2").arg(getpid()).arg(++counter);
  }

  void Remove() const {
    RunProgram(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), name_});
  }

  QString name_;
};

// Keeps the calling thread inside a namespace until destroyed, then returns
// it to the namespace it came from. For code that must run on this thread.
class NamespaceScope {
 public:
  explicit NamespaceScope(const NetNamespace& target)
      : home_(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
    if (home_ < 0)
      throw NetSetupError(std::string("cannot open own namespace: ") + std::strerror(errno));
    try {
      EnterNamespaceFile(target.Path());
    } catch (...) {
      close(home_);
      throw;
    }
  }
  ~NamespaceScope() {
    setns(home_, CLONE_NEWNET);
    close(home_);
  }
  NamespaceScope(const NamespaceScope&) = delete;
  NamespaceScope& operator=(const NamespaceScope&) = delete;

 private:
  int home_;
};

// A thread that lives inside a namespace until it is asked to stop, e.g. a
// responder. The body receives a stop token; the destructor requests the
// stop and joins. A failure of the body is kept in Failure().
class ThreadInside {
 public:
  ThreadInside(const NetNamespace& target, std::function<void(std::stop_token)> body)
      : worker_([this, path = target.Path(), body = std::move(body)](std::stop_token stop) {
          try {
            EnterNamespaceFile(path);
            body(stop);
          } catch (const std::exception& error) {
            failure_ = error.what();
          }
        }) {}
  ~ThreadInside() { Join(); }
  ThreadInside(const ThreadInside&) = delete;
  ThreadInside& operator=(const ThreadInside&) = delete;

  void Join() {
    if (!worker_.joinable()) return;
    worker_.request_stop();
    worker_.join();
  }
  // Read after Join().
  const std::string& Failure() const { return failure_; }

 private:
  std::string failure_;
  std::jthread worker_;
};

// A program started inside a namespace ("ip netns exec" replaces itself with
// the program, so the process is the program). Killed when destroyed.
class ProgramInside {
 public:
  ProgramInside(const NetNamespace& target, const QString& program, const QStringList& arguments) {
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setStandardErrorFile(QProcess::nullDevice());
    process_.start(
        QStringLiteral("ip"),
        QStringList{QStringLiteral("netns"), QStringLiteral("exec"), target.Name(), program} +
            arguments);
    if (!process_.waitForStarted(10000))
      throw NetSetupError("cannot start " + program.toStdString() + ": " +
                          process_.errorString().toStdString());
  }
  ~ProgramInside() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  ProgramInside(const ProgramInside&) = delete;
  ProgramInside& operator=(const ProgramInside&) = delete;

  bool IsRunning() { return !process_.waitForFinished(0) && process_.state() == QProcess::Running; }

 private:
  QProcess process_;
};

// Empty when every host lookup source of this machine resolves inside the
// caller's namespaces (the C library reads files, or asks DNS servers that
// an isolated network namespace cannot reach); else why not.
inline QString ResolverNotConfinedToFiles() {
  for (const char* daemonSocket : {"/run/nscd/socket", "/var/run/nscd/socket"})
    if (QFile::exists(QString::fromLatin1(daemonSocket)))
      return QStringLiteral("nscd answers host lookups from outside the namespace");
  QFile nsswitch(QStringLiteral("/etc/nsswitch.conf"));
  if (!nsswitch.open(QIODevice::ReadOnly)) return QString();
  const QStringList confined = {QStringLiteral("files"), QStringLiteral("dns"),
                                QStringLiteral("myhostname")};
  while (!nsswitch.atEnd()) {
    const QString line =
        QString::fromLocal8Bit(nsswitch.readLine()).section(QLatin1Char('#'), 0, 0);
    if (!line.trimmed().startsWith(QStringLiteral("hosts:"))) continue;
    const QStringList sources =
        line.section(QLatin1Char(':'), 1)
            .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (const QString& source : sources)
      if (!source.startsWith(QLatin1Char('[')) && !confined.contains(source))
        return QStringLiteral("host lookups use \"") + source +
               QStringLiteral("\", which may query the network from outside the namespace");
  }
  return QString();
}

// A name server inside a namespace that takes every query and never
// answers: a program started there by "ip netns exec" (which puts
// /etc/netns/<name>/resolv.conf over /etc/resolv.conf) waits in its lookup
// of any name that the hosts file does not know, for `waitSeconds`.
class SilentNameServer {
 public:
  explicit SilentNameServer(const NetNamespace& where, int waitSeconds = 60)
      : folder_(QStringLiteral("/etc/netns/") + where.Name()) {
    if (!QDir().mkpath(folder_)) throw NetSetupError("cannot create " + folder_.toStdString());
    QFile conf(folder_ + QStringLiteral("/resolv.conf"));
    if (!conf.open(QIODevice::WriteOnly))
      throw NetSetupError("cannot write " + conf.fileName().toStdString());
    conf.write(QStringLiteral("nameserver 127.0.0.1\noptions timeout:%1 attempts:1\n")
                   .arg(waitSeconds)
                   .toLatin1());
    conf.close();
    std::atomic<int> bound{0};  // 1 bound, -1 failed
    thread_ = std::make_unique<ThreadInside>(where, [this, &bound](std::stop_token stop) {
      const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(53);
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) close(fd);
        bound = -1;
        return;
      }
      bound = 1;
      while (!stop.stop_requested()) {
        pollfd watched{fd, POLLIN, 0};
        if (poll(&watched, 1, 50) <= 0) continue;
        char query[512];
        if (recv(fd, query, sizeof query, 0) > 0) ++queries_;
      }
      close(fd);
    });
    while (bound == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (bound < 0) throw NetSetupError("cannot bind the silent name server to 127.0.0.1:53");
  }
  ~SilentNameServer() {
    thread_.reset();
    QDir(folder_).removeRecursively();
    QDir().rmdir(QStringLiteral("/etc/netns"));  // only when no one else uses it
  }
  SilentNameServer(const SilentNameServer&) = delete;
  SilentNameServer& operator=(const SilentNameServer&) = delete;

  // Queries received so far: a lookup under way has sent one.
  int Queries() const { return queries_; }

 private:
  QString folder_;
  std::atomic<int> queries_{0};
  std::unique_ptr<ThreadInside> thread_;
};

struct VethLink {
  QString leftInterface;
  QString rightInterface;
};

inline void SetLinkUp(const NetNamespace& where, const QString& interface, bool up) {
  where.Ip({QStringLiteral("link"), QStringLiteral("set"), interface,
            up ? QStringLiteral("up") : QStringLiteral("down")});
}

// Joins two namespaces with a veth pair, gives each end an address with
// its prefix ("10.77.0.1/24") and brings both ends up.
inline VethLink JoinByVeth(const NetNamespace& left, const QString& leftAddress,
                           const NetNamespace& right, const QString& rightAddress) {
  static std::atomic<int> counter{0};
  const int number = ++counter;
  VethLink link{QStringLiteral("hvx%1a").arg(number), QStringLiteral("hvx%1b").arg(number)};
  RunOrThrow(
      QStringLiteral("ip"),
      {QStringLiteral("link"), QStringLiteral("add"), link.leftInterface, QStringLiteral("netns"),
       left.Name(), QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"),
       QStringLiteral("name"), link.rightInterface, QStringLiteral("netns"), right.Name()});
  left.Ip({QStringLiteral("addr"), QStringLiteral("add"), leftAddress, QStringLiteral("dev"),
           link.leftInterface});
  right.Ip({QStringLiteral("addr"), QStringLiteral("add"), rightAddress, QStringLiteral("dev"),
            link.rightInterface});
  SetLinkUp(left, link.leftInterface, true);
  SetLinkUp(right, link.rightInterface, true);
  return link;
}

// A client and a host on one veth link: 10.77.0.1 and 10.77.0.2 (/24).
// Taking the client's end down makes the host unroutable at once (11002);
// taking the host's end down leaves echoes unanswered (11010), and once the
// client's neighbour lookup has failed (about 3 s) they fail with 11003.
struct ClientHostBed {
  static constexpr const char* kClientAddress = "10.77.0.1";
  static constexpr const char* kHostAddress = "10.77.0.2";

  NetNamespace client{QStringLiteral("client")};
  NetNamespace host{QStringLiteral("host")};
  VethLink link =
      JoinByVeth(client, QStringLiteral("10.77.0.1/24"), host, QStringLiteral("10.77.0.2/24"));

  void SetClientSideUp(bool up) const { SetLinkUp(client, link.leftInterface, up); }
  void SetHostSideUp(bool up) const { SetLinkUp(host, link.rightInterface, up); }
};

// client -- router -- host: the host 10.78.2.2 sits behind a router with
// forwarding on. Taking the host's end of the far link down is a cable
// pulled somewhere between the user and the monitored host.
struct RoutedHostBed {
  static constexpr const char* kHostAddress = "10.78.2.2";

  NetNamespace client{QStringLiteral("client")};
  NetNamespace router{QStringLiteral("router")};
  NetNamespace host{QStringLiteral("host")};
  VethLink far;

  RoutedHostBed() {
    router.MakeRouter();
    JoinByVeth(client, QStringLiteral("10.78.1.1/24"), router, QStringLiteral("10.78.1.2/24"));
    far = JoinByVeth(router, QStringLiteral("10.78.2.1/24"), host, QStringLiteral("10.78.2.2/24"));
    client.Ip({"route", "add", "default", "via", "10.78.1.2"});
    host.Ip({"route", "add", "default", "via", "10.78.2.1"});
  }

  void SetFarLinkUp(bool up) const {
    SetLinkUp(host, far.rightInterface, up);
    // A link going down takes its gateway route with it; the host's network
    // setup puts it back when the link returns.
    if (up) host.Ip({"route", "replace", "default", "via", "10.78.2.1"});
  }
};

}  // namespace halvex::test
