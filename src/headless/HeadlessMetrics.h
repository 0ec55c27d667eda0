#pragma once
// --metrics: the run's figures served to Prometheus while the run lasts.
// The listener hears the run's events on the run's thread; the server
// answers on its own.

#include <QString>
#include <memory>

#include "headless/MetricsServer.h"
#include "headless/RunMetrics.h"

namespace halvex {

class HeadlessMetrics {
 public:
  // Listens at `addressText` (as --metrics gives it) and serves; empty with
  // `error` set when it cannot.
  static std::unique_ptr<HeadlessMetrics> Serve(const QString& addressText, QString& error);

  RunListener& Listener() { return metrics_; }
  const RunMetrics& Metrics() const { return metrics_; }
  // "http://127.0.0.1:18211/metrics", with the port as bound.
  QString Url() const;

 private:
  HeadlessMetrics();
  RunMetrics metrics_;
  MetricsServer server_;
};

// The / page: what this is and a link to /metrics.
std::string MetricsHomePage(const RunCounts& counts, std::string_view version);

}  // namespace halvex
