#include "headless/HeadlessMetrics.h"

#include "about/Version.h"
#include "headless/ProcessFigures.h"

namespace halvex {
namespace {

std::string HtmlEscaped(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

const std::string& VersionText() {
  static const std::string version = kVersionText.toStdString();
  return version;
}

}  // namespace

std::string MetricsHomePage(const RunCounts& counts, std::string_view version) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<title>Halvex exporter</title></head>\n<body>\n<h1>Halvex exporter</h1>\n";
  if (counts.started)
    page +=
        "<p>Pinging " + HtmlEscaped(counts.host) + " (" + HtmlEscaped(counts.address) + ").</p>\n";
  page += "<p><a href=\"metrics\">Metrics</a></p>\n<p>Halvex " + HtmlEscaped(version) +
          "</p>\n</body></html>\n";
  return page;
}

HeadlessMetrics::HeadlessMetrics()
    : server_({[this](ExpositionFormat format) {
                 return Exposition(metrics_.Counts(), ReadProcessFigures(), VersionText(), format);
               },
               [this] { return MetricsHomePage(metrics_.Counts(), VersionText()); }}) {}

std::unique_ptr<HeadlessMetrics> HeadlessMetrics::Serve(const QString& addressText,
                                                        QString& error) {
  const std::optional<ListenAddress> address = ReadListenAddress(addressText);
  if (!address) {
    error = ListenAddressRefusal(addressText);
    return nullptr;
  }
  std::unique_ptr<HeadlessMetrics> metrics(new HeadlessMetrics);
  error = metrics->server_.Start(*address);
  if (!error.isEmpty()) return nullptr;
  return metrics;
}

QString HeadlessMetrics::Url() const {
  return QStringLiteral("http://") + ListenAddressText(server_.Bound()) +
         QStringLiteral("/metrics");
}

}  // namespace halvex
