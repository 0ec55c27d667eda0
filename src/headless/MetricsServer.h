#pragma once
// The HTTP side of the metrics: libmicrohttpd on a thread of its own, so a
// scrape never waits in the run's event loop and the run's waits never wait
// for a scrape. It answers GET (and HEAD) of /metrics and of a small / page
// that links to it, 404 for any other path; it refuses other methods and
// any request body, and headers larger than its small per-connection
// memory. It serves a few connections at once, a few from any one address,
// one request each, and drops a connection that stays idle: one client's
// crowd of idle or slow connections keeps no other client out, and keeps
// out its own scrapes only until they time out.

#include <QString>
#include <functional>
#include <string>

#include "headless/MetricsAddress.h"
#include "headless/MetricsText.h"

struct MHD_Daemon;

namespace halvex {

class MetricsServer {
 public:
  // Both are called on the server's thread.
  struct Pages {
    std::function<std::string(ExpositionFormat)> metrics;
    std::function<std::string()> home;  // HTML
  };
  struct Limits {
    unsigned connections = 8;                 // served at once; more wait to be accepted
    unsigned connectionsPerAddress = 4;       // more from one address are closed at once
    unsigned idleSeconds = 3;                 // a connection idle this long is closed
    std::size_t connectionBytes = 16 * 1024;  // a request's line and headers must fit
  };

  explicit MetricsServer(Pages pages, Limits limits);
  explicit MetricsServer(Pages pages) : MetricsServer(std::move(pages), Limits{}) {}
  ~MetricsServer();
  MetricsServer(const MetricsServer&) = delete;
  MetricsServer& operator=(const MetricsServer&) = delete;

  // Listens at `address` and serves. Empty when it does, else why not.
  QString Start(const ListenAddress& address);
  // Where it listens, with the port the kernel chose for port 0.
  const ListenAddress& Bound() const { return bound_; }

 private:
  friend struct MetricsServerAccess;
  Pages pages_;
  Limits limits_;
  MHD_Daemon* daemon_ = nullptr;
  ListenAddress bound_;
};

}  // namespace halvex
