#include "headless/MetricsText.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

namespace halvex {
namespace {

std::string NumberText(double value) {
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  if (std::isnan(value)) return "NaN";
  // The shortest text that reads back as the same double, in no locale,
  // as Prometheus's own Go clients write it (%g's choice of exponent form):
  // the bucket bounds then read le="5e-05", "0.0001" ... as dashboards expect.
  char buffer[32];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general);
  return error == std::errc() ? std::string(buffer, end) : std::string("NaN");
}

std::string NumberText(std::uint64_t value) {
  char buffer[24];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, error == std::errc() ? end : buffer);
}

std::string ToLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// One metric family written in either format. The sample names are the
// family's name plus the type's suffixes; OpenMetrics names a counter's
// family without "_total" and an info family without "_info".
class Page {
 public:
  Page(ExpositionFormat format, std::string labels) : format_(format), labels_(std::move(labels)) {}

  enum class Type { Counter, Gauge, Histogram, Info };

  // `name` as the 0.0.4 format names the samples' stem (a counter's with
  // "_total"); `unit` is the name's unit suffix, or empty.
  void Family(std::string_view name, Type type, std::string_view unit, std::string_view help) {
    std::string family(name);
    const bool open = format_ == ExpositionFormat::OpenMetrics;
    if (open && type == Type::Counter)
      family.resize(family.size() - std::string_view("_total").size());
    if (type == Type::Info) family.resize(family.size() - std::string_view("_info").size());
    const char* typeName = "gauge";
    if (type == Type::Counter) typeName = "counter";
    if (type == Type::Histogram) typeName = "histogram";
    // 0.0.4 has no info type: a gauge of value 1, as its clients write one.
    if (type == Type::Info) {
      typeName = open ? "info" : "gauge";
      if (!open) family = name;
    }
    text_ += "# HELP " + family + ' ' + std::string(help) + '\n';
    text_ += "# TYPE " + family + ' ' + typeName + '\n';
    if (open && !unit.empty()) text_ += "# UNIT " + family + ' ' + std::string(unit) + '\n';
  }

  void Sample(std::string_view name, const std::string& value, std::string_view extraLabels = {}) {
    text_ += name;
    text_ += '{';
    text_ += labels_;
    if (!extraLabels.empty()) {
      text_ += ',';
      text_ += extraLabels;
    }
    text_ += "} ";
    text_ += value;
    text_ += '\n';
  }

  std::string Finish() {
    if (format_ == ExpositionFormat::OpenMetrics) text_ += "# EOF\n";
    return std::move(text_);
  }

 private:
  ExpositionFormat format_;
  std::string labels_;
  std::string text_;
};

}  // namespace

ExpositionFormat FormatForAccept(std::string_view accept) {
  std::optional<double> openMetrics, plain;
  while (!accept.empty()) {
    const std::size_t comma = accept.find(',');
    std::string_view item = accept.substr(0, comma);
    accept.remove_prefix(comma == std::string_view::npos ? accept.size() : comma + 1);
    // "type/subtype; param=value; q=0.5"
    const std::size_t semicolon = item.find(';');
    const std::string type = ToLower(Trimmed(item.substr(0, semicolon)));
    double weight = 1.0;
    std::string_view parameters =
        semicolon == std::string_view::npos ? std::string_view() : item.substr(semicolon + 1);
    while (!parameters.empty()) {
      const std::size_t next = parameters.find(';');
      const std::string_view parameter = Trimmed(parameters.substr(0, next));
      parameters.remove_prefix(next == std::string_view::npos ? parameters.size() : next + 1);
      if (parameter.size() > 2 && (parameter[0] == 'q' || parameter[0] == 'Q') &&
          parameter[1] == '=') {
        const std::string_view number = parameter.substr(2);
        double read = 0;
        const auto [end, error] =
            std::from_chars(number.data(), number.data() + number.size(), read);
        weight = error == std::errc() && end == number.data() + number.size() ? read : 0.0;
      }
    }
    std::optional<double>* slot = nullptr;
    if (type == "application/openmetrics-text") slot = &openMetrics;
    if (type == "text/plain" || type == "*/*" || type == "text/*") slot = &plain;
    if (slot && (!*slot || **slot < weight)) *slot = weight;
  }
  if (openMetrics && *openMetrics > 0 && (!plain || *openMetrics >= *plain))
    return ExpositionFormat::OpenMetrics;
  return ExpositionFormat::Text;
}

const char* ExpositionContentType(ExpositionFormat format) {
  return format == ExpositionFormat::OpenMetrics
             ? "application/openmetrics-text; version=1.0.0; charset=utf-8"
             : "text/plain; version=0.0.4; charset=utf-8";
}

std::string EscapeLabelValue(std::string_view value) {
  std::string escaped;
  escaped.reserve(value.size());
  for (const char c : value) {
    if (c == '\\')
      escaped += "\\\\";
    else if (c == '"')
      escaped += "\\\"";
    else if (c == '\n')
      escaped += "\\n";
    else
      escaped += c;
  }
  return escaped;
}

std::string Exposition(const RunCounts& counts, const ProcessFigures& process,
                       std::string_view version, ExpositionFormat format) {
  using Type = Page::Type;
  const std::string labels = "host=\"" + EscapeLabelValue(counts.host) + "\",address=\"" +
                             EscapeLabelValue(counts.address) + '"';
  Page page(format, labels);
  if (!counts.started) return page.Finish();
  const auto seconds = [](std::int64_t ms) { return NumberText(double(ms) / 1000.0); };

  page.Family("halvex_echoes_sent_total", Type::Counter, {},
              "Echoes the run counted, answered or failed (the log footer's Total).");
  page.Sample("halvex_echoes_sent_total", NumberText(counts.sent));
  page.Family("halvex_echoes_answered_total", Type::Counter, {},
              "Echoes answered by the host (the log footer's Pass).");
  page.Sample("halvex_echoes_answered_total", NumberText(counts.answered));
  page.Family("halvex_echoes_failed_total", Type::Counter, {},
              "Echoes that failed, by kind: timeout (no reply in time), unreachable "
              "(destination unreachable), other (any other status). Their sum is the log "
              "footer's Fail.");
  const char* const kinds[] = {"timeout", "unreachable", "other"};
  for (std::size_t kind = 0; kind < counts.failed.size(); ++kind)
    page.Sample("halvex_echoes_failed_total", NumberText(counts.failed[kind]),
                std::string("status=\"") + kinds[kind] + '"');

  page.Family("halvex_round_trip_seconds", Type::Histogram, "seconds",
              "Round trips of answered echoes, from the send to the kernel's receive stamp.");
  std::uint64_t cumulative = 0;
  for (int bucket = 0; bucket < kRoundTripBuckets; ++bucket) {
    cumulative += counts.roundTrips[static_cast<std::size_t>(bucket)];
    page.Sample("halvex_round_trip_seconds_bucket", NumberText(cumulative),
                "le=\"" + NumberText(double(RoundTripBucketUs(bucket)) / 1e6) + '"');
  }
  cumulative += counts.roundTrips[kRoundTripBuckets];
  page.Sample("halvex_round_trip_seconds_bucket", NumberText(cumulative), "le=\"+Inf\"");
  page.Sample("halvex_round_trip_seconds_sum", NumberText(double(counts.roundTripSumUs) / 1e6));
  page.Sample("halvex_round_trip_seconds_count", NumberText(cumulative));

  page.Family("halvex_outages_total", Type::Counter, {},
              "Outages ended, by where the path broke (where: unknown when the path was not "
              "probed). With the one under way (1 - halvex_host_up) they are the outages "
              "begun, the log's Error records.");
  for (std::size_t where = 0; where < counts.outagesEndedWhere.size(); ++where) {
    // A verdict's series appears with its first outage; unknown is always there.
    if (where != 0 && counts.outagesEndedWhere[where] == 0) continue;
    page.Sample("halvex_outages_total", NumberText(counts.outagesEndedWhere[where]),
                "where=\"" + PathVerdictToken(static_cast<PathVerdict>(where)).toStdString() +
                    '"');
  }
  page.Family("halvex_outage_seconds_total", Type::Counter, "seconds",
              "Time from each ended outage's first failed echo to its end (the host "
              "answered, the computer slept, or the run stopped).");
  page.Sample("halvex_outage_seconds_total", seconds(counts.outageMs));
  page.Family("halvex_host_up", Type::Gauge, {}, "0 during an outage, 1 otherwise.");
  page.Sample("halvex_host_up", counts.hostUp ? "1" : "0");
  page.Family("halvex_degraded", Type::Gauge, {},
              "1 from a degraded spell's start (too much loss or too slow a round trip over "
              "the window) until its end is told, 0 otherwise.");
  page.Sample("halvex_degraded", counts.degraded ? "1" : "0");
  page.Family("halvex_degraded_seconds_total", Type::Counter, "seconds",
              "The ended degraded spells' time, from each one's start to its end (those "
              "shorter than the window are not kept and not counted).");
  page.Sample("halvex_degraded_seconds_total", seconds(counts.degradedMs));
  page.Family("halvex_last_outage_end_timestamp_seconds", Type::Gauge, "seconds",
              "When the last outage ended, in seconds since 1970; 0 before the first.");
  page.Sample("halvex_last_outage_end_timestamp_seconds", seconds(counts.lastOutageEndMs));
  page.Family("halvex_run_start_timestamp_seconds", Type::Gauge, "seconds",
              "When the run started (the log header's time), in seconds since 1970.");
  page.Sample("halvex_run_start_timestamp_seconds", seconds(counts.runStartMs));
  page.Family("halvex_build_info", Type::Info, {}, "The Halvex version that runs.");
  page.Sample("halvex_build_info", "1", "version=\"" + EscapeLabelValue(version) + '"');

  page.Family("process_cpu_seconds_total", Type::Counter, "seconds",
              "User and system CPU time of the process, in seconds.");
  page.Sample("process_cpu_seconds_total", NumberText(process.cpuSeconds));
  if (process.residentBytes) {
    page.Family("process_resident_memory_bytes", Type::Gauge, "bytes",
                "Resident memory of the process, in bytes.");
    page.Sample("process_resident_memory_bytes", NumberText(*process.residentBytes));
  }
  if (process.startSeconds) {
    page.Family("process_start_time_seconds", Type::Gauge, "seconds",
                "When the process started, in seconds since 1970.");
    page.Sample("process_start_time_seconds", NumberText(*process.startSeconds));
  }
  if (process.openDescriptors) {
    page.Family("process_open_fds", Type::Gauge, {}, "Open file descriptors of the process.");
    page.Sample("process_open_fds", NumberText(*process.openDescriptors));
  }
  return page.Finish();
}

}  // namespace halvex
