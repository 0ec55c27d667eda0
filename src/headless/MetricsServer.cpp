#include "headless/MetricsServer.h"

#include <microhttpd.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace halvex {

struct MetricsServerAccess {
  static const MetricsServer::Pages& Pages(const MetricsServer& server) { return server.pages_; }
};

namespace {

MHD_Result Send(MHD_Connection* connection, unsigned status, const std::string& body,
                const char* contentType, const char* allow = nullptr) {
  MHD_Response* response = MHD_create_response_from_buffer(
      body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
  if (!response) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, contentType);
  MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
  if (allow) MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, allow);
  // One request a connection: no connection lingers between scrapes, and
  // none is ever closed under a scraper that meant to use it again.
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
  const MHD_Result queued = MHD_queue_response(connection, status, response);
  MHD_destroy_response(response);
  return queued;
}

constexpr const char* kPlain = "text/plain; charset=utf-8";

bool HasBody(MHD_Connection* connection) {
  const char* length =
      MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
  if (length && std::string_view(length) != "0") return true;
  return MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                     MHD_HTTP_HEADER_TRANSFER_ENCODING) != nullptr;
}

// Every request is answered as soon as its headers are in: no body is ever
// read, and one that comes is refused (the connection is closed after the
// answer, so the unread body goes nowhere).
MHD_Result Answer(void* context, MHD_Connection* connection, const char* url, const char* method,
                  const char*, const char*, std::size_t*, void**) {
  const auto& server = *static_cast<const MetricsServer*>(context);
  const MetricsServer::Pages& pages = MetricsServerAccess::Pages(server);
  const std::string_view verb(method);
  if (verb != MHD_HTTP_METHOD_GET && verb != MHD_HTTP_METHOD_HEAD)
    return Send(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "Only GET and HEAD are served.\n", kPlain,
                "GET, HEAD");
  if (HasBody(connection))
    return Send(connection, MHD_HTTP_CONTENT_TOO_LARGE, "A request takes no body here.\n", kPlain);
  const std::string_view path(url);
  if (path == "/metrics") {
    const char* accept =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_ACCEPT);
    const ExpositionFormat format = FormatForAccept(accept ? accept : "");
    return Send(connection, MHD_HTTP_OK, pages.metrics(format), ExpositionContentType(format));
  }
  if (path == "/") return Send(connection, MHD_HTTP_OK, pages.home(), "text/html; charset=utf-8");
  return Send(connection, MHD_HTTP_NOT_FOUND, "Not found: see /metrics.\n", kPlain);
}

// Signals for the run stay with the run's thread: the server's thread is
// started with them blocked and inherits that.
class SessionSignalsBlocked {
 public:
  SessionSignalsBlocked() {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&blocked, number);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
  }
  ~SessionSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

}  // namespace

MetricsServer::MetricsServer(Pages pages, Limits limits)
    : pages_(std::move(pages)), limits_(limits) {}

MetricsServer::~MetricsServer() {
  // Waits for the server's thread; closes the listening socket and every connection.
  if (daemon_) MHD_stop_daemon(daemon_);
}

QString MetricsServer::Start(const ListenAddress& address) {
  if (daemon_) return QStringLiteral("the metrics server runs already");
  const QString where = ListenAddressText(address);
  const auto failed = [&where](const char* step, int error) {
    return QStringLiteral("cannot serve metrics at ") + where + QStringLiteral(": ") +
           QString::fromLatin1(step) + QStringLiteral(": ") +
           QString::fromLocal8Bit(std::strerror(error));
  };
  // The socket is bound here, so that a port in use is named as such.
  const int listener = socket(address.socket.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return failed("socket", errno);
  const int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(listener, reinterpret_cast<const sockaddr*>(&address.socket), address.length) != 0 ||
      listen(listener, 16) != 0) {
    const int error = errno;
    close(listener);
    return failed("bind", error);
  }
  bound_ = address;
  bound_.length = sizeof bound_.socket;
  getsockname(listener, reinterpret_cast<sockaddr*>(&bound_.socket), &bound_.length);

  const SessionSignalsBlocked blocked;
  daemon_ = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO, 0, nullptr, nullptr,
                             &Answer, this, MHD_OPTION_LISTEN_SOCKET, listener,  //
                             MHD_OPTION_CONNECTION_LIMIT, limits_.connections,
                             MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits_.connectionsPerAddress,
                             MHD_OPTION_CONNECTION_TIMEOUT, limits_.idleSeconds,
                             MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits_.connectionBytes,
                             // Requests exactly as HTTP/1.1 has them, or refused.
                             MHD_OPTION_STRICT_FOR_CLIENT, 1,  //
                             MHD_OPTION_END);
  if (!daemon_) {
    close(listener);
    return QStringLiteral("cannot serve metrics at ") + where +
           QStringLiteral(": libmicrohttpd did not start");
  }
  return {};
}

}  // namespace halvex
