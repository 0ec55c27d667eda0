#pragma once
// The command line of a run without a window (halvex --headless): the same
// settings as the form, with the form's defaults. A value that the form would
// refuse or correct is refused with its reason, never silently changed.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "run/RunEvents.h"

namespace halvex {

struct HeadlessOptions {
  QString host;                    // typed into the host box as given
  std::int16_t timeoutMs = 500;    // the form's TimeOut
  std::int32_t sizeBytes = 8000;   // the form's Bytes2Send
  std::uint8_t intervalTicks = 0;  // the form's DelayCount, 10 ms each
  PayloadKind data = PayloadKind::Sequence;
  QString byteText = QStringLiteral("FF");  // the form's Data2Send
  bool resolveNames = false;                // "Ping to IP Address Only" unchecked
  bool stopAfterError = false;
  bool log = true;
  QString logPath;  // empty: the form's default name in the current folder
  bool history = true;
  bool pathProbe = true;  // probe the path's first hops during outages
  QString metrics;  // --metrics ADDRESS:PORT as given; empty: no metrics served
  DegradedThresholds degraded;  // --degraded-*, or off with --no-degraded
};

struct HeadlessOptionsReading {
  std::optional<HeadlessOptions> options;  // empty when refused or for --help
  bool help = false;                       // --help: print the usage, status 0
  QString error;                           // why it was refused, one line
};

// `arguments` without the program's name and without --headless itself.
// Options take their value as the next argument or after "=".
HeadlessOptionsReading ReadHeadlessOptions(const QStringList& arguments);

// The exit statuses of a run without a window.
namespace HeadlessStatus {
constexpr int Stopped = 0;         // ended by SIGTERM, SIGINT or SIGHUP
constexpr int Failed = 1;          // no socket, or the run ended by itself
constexpr int Refused = 2;         // a bad option or value
constexpr int StoppedAtError = 3;  // "stop after first error" stopped it
}  // namespace HeadlessStatus

}  // namespace halvex
