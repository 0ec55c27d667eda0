#include "headless/HeadlessOptions.h"

#include <algorithm>
#include <charconv>

#include "echo/IpAddress.h"
#include "headless/MetricsAddress.h"
#include "run/PayloadPatterns.h"
#include "run/RunSettings.h"
#include "hosts/HostText.h"

namespace halvex {
namespace {

// A number the form keeps as typed: what its normalising turns back into
// the same text. " 500", "5e2" or "0" would be changed, so they are refused.
template <typename Normalise>
bool KeptAsTyped(const QString& text, Normalise normalise) {
  return QString::number(normalise(text)) == text;
}

// One or two hexadecimal digits: the byte the form reads from them.
std::optional<std::uint8_t> HexByte(const QString& text) {
  if (text.isEmpty() || text.size() > 2) return std::nullopt;
  const QByteArray digits = text.toLatin1();
  unsigned value = 0;
  const auto [end, error] =
      std::from_chars(digits.constData(), digits.constData() + digits.size(), value, 16);
  if (error != std::errc() || end != digits.constData() + digits.size()) return std::nullopt;
  // The form's reading must agree, or the payload would differ from what was asked.
  if (ParseHexByte(text) != value) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

// A number written plainly ("5", "2.5"), in no locale.
std::optional<double> PlainNumber(const QString& text) {
  const QByteArray digits = text.toLatin1();
  if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '.';
      }))
    return std::nullopt;
  double value = 0;
  const auto [end, error] =
      std::from_chars(digits.constData(), digits.constData() + digits.size(), value);
  if (error != std::errc() || end != digits.constData() + digits.size()) return std::nullopt;
  return value;
}

// A whole number from `low` to `high`, written plainly.
std::optional<std::int32_t> WholeNumber(const QString& text, std::int32_t low, std::int32_t high) {
  const QByteArray digits = text.toLatin1();
  if (digits.isEmpty() || digits.size() > 9 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::int32_t value = 0;
  std::from_chars(digits.constData(), digits.constData() + digits.size(), value);
  if (value < low || value > high) return std::nullopt;
  return value;
}

}  // namespace

HeadlessOptionsReading ReadHeadlessOptions(const QStringList& arguments) {
  HeadlessOptionsReading reading;
  HeadlessOptions options;
  QStringList seen;
  const auto refuse = [&reading](const QString& why) {
    reading.error = why;
    return reading;
  };
  bool hostGiven = false;
  bool noLog = false;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    QString name = arguments[i];
    std::optional<QString> attached;
    if (const qsizetype equals = name.indexOf(u'='); name.startsWith(u"--") && equals > 2) {
      attached = name.mid(equals + 1);
      name.truncate(equals);
    }
    static const QStringList kFlags = {
        QStringLiteral("--resolve-names"), QStringLiteral("--stop-after-error"),
        QStringLiteral("--no-log"), QStringLiteral("--no-history"), QStringLiteral("--no-path-probe"),
        QStringLiteral("--help"), QStringLiteral("--no-degraded")};
    static const QStringList kValued = {QStringLiteral("--host"), QStringLiteral("--timeout"),
                                        QStringLiteral("--size"), QStringLiteral("--interval"),
                                        QStringLiteral("--data"), QStringLiteral("--byte"),
                                        QStringLiteral("--log"), QStringLiteral("--metrics"),
                                        QStringLiteral("--degraded-loss"),
                                        QStringLiteral("--degraded-rtt"),
                                        QStringLiteral("--degraded-window")};
    const bool flag = kFlags.contains(name);
    if (!flag && !kValued.contains(name))
      return refuse(QStringLiteral("unknown option: ") + arguments[i]);
    if (seen.contains(name)) return refuse(name + QStringLiteral(" is given twice"));
    seen.append(name);
    if (flag) {
      if (attached) return refuse(name + QStringLiteral(" takes no value"));
      if (name == u"--resolve-names") options.resolveNames = true;
      if (name == u"--stop-after-error") options.stopAfterError = true;
      if (name == u"--no-log") noLog = true;
      if (name == u"--no-history") options.history = false;
      if (name == u"--no-path-probe") options.pathProbe = false;
      if (name == u"--help") reading.help = true;
      if (name == u"--no-degraded") options.degraded.enabled = false;
      continue;
    }
    QString value;
    if (attached) {
      value = *attached;
    } else if (i + 1 < arguments.size() && !arguments[i + 1].startsWith(u"--")) {
      // An option's name in the place of the value means the value was left out.
      value = arguments[++i];
    } else {
      return refuse(QStringLiteral("missing value for ") + name);
    }
    if (name == u"--host") {
      if (value.isEmpty()) return refuse(QStringLiteral("--host is empty"));
      // The host box holds one line of printable text.
      if (std::any_of(value.begin(), value.end(), IsHostControl))
        return refuse(QStringLiteral("--host holds a line break or a control character"));
      options.host = value;
      hostGiven = true;
    } else if (name == u"--timeout") {
      if (!KeptAsTyped(value, NormalisedTimeOut))
        return refuse(QStringLiteral("--timeout ") + value +
                      QStringLiteral(": give whole milliseconds from 1 to 32767"));
      options.timeoutMs = NormalisedTimeOut(value);
    } else if (name == u"--size") {
      if (!KeptAsTyped(value, NormalisedPacketSize))
        return refuse(QStringLiteral("--size ") + value +
                      QStringLiteral(": give whole bytes from 1 to 8000"));
      options.sizeBytes = NormalisedPacketSize(value);
    } else if (name == u"--interval") {
      if (!KeptAsTyped(value, NormalisedDelay))
        return refuse(QStringLiteral("--interval ") + value +
                      QStringLiteral(": give a whole number of 10 ms from 0 to 100"));
      options.intervalTicks = NormalisedDelay(value);
    } else if (name == u"--data") {
      if (value == u"sequence") {
        options.data = PayloadKind::Sequence;
      } else if (value == u"constant") {
        options.data = PayloadKind::Constant;
      } else {
        return refuse(QStringLiteral("--data ") + value +
                      QStringLiteral(": give sequence or constant"));
      }
    } else if (name == u"--byte") {
      if (!HexByte(value))
        return refuse(QStringLiteral("--byte ") + value +
                      QStringLiteral(": give one or two hexadecimal digits, 0 to FF"));
      options.byteText = value;
    } else if (name == u"--log") {
      if (value.isEmpty()) return refuse(QStringLiteral("--log is empty"));
      options.logPath = value;
    } else if (name == u"--metrics") {
      if (!ReadListenAddress(value)) return refuse(ListenAddressRefusal(value));
      options.metrics = value;
    } else if (name == u"--degraded-loss") {
      const std::optional<double> pct = PlainNumber(value);
      if (!pct || *pct <= 0 || *pct > 100)
        return refuse(QStringLiteral("--degraded-loss ") + value +
                      QStringLiteral(": give a percentage above 0, at most 100"));
      options.degraded.lossPct = *pct;
    } else if (name == u"--degraded-rtt") {
      const std::optional<std::int32_t> ms = WholeNumber(value, 1, 60000);
      if (!ms)
        return refuse(QStringLiteral("--degraded-rtt ") + value +
                      QStringLiteral(": give whole milliseconds from 1 to 60000"));
      options.degraded.fixedRttMs = *ms;
    } else if (name == u"--degraded-window") {
      const std::optional<std::int32_t> seconds = WholeNumber(value, 10, 600);
      if (!seconds)
        return refuse(QStringLiteral("--degraded-window ") + value +
                      QStringLiteral(": give whole seconds from 10 to 600"));
      options.degraded.windowS = *seconds;
    }
  }
  if (reading.help) return reading;
  if (!hostGiven) return refuse(QStringLiteral("--host is required"));
  if (noLog && !options.logPath.isEmpty())
    return refuse(QStringLiteral("--log and --no-log cannot be given together"));
  if (!options.degraded.enabled) {
    for (const char* threshold : {"--degraded-loss", "--degraded-rtt", "--degraded-window"})
      if (seen.contains(QLatin1String(threshold)))
        return refuse(QLatin1String(threshold) +
                      QStringLiteral(" and --no-degraded cannot be given together"));
  }
  // Without a lookup the host text is the address itself: one that is no
  // address would only fail every echo, so the start is refused before
  // anything is written.
  if (!options.resolveNames && !ParseTargetAddress(options.host))
    return refuse(QStringLiteral("--host ") + options.host +
                  QStringLiteral(": give an IPv4 or IPv6 address, or --resolve-names to look "
                                 "a host name up"));
  options.log = !noLog;
  reading.options = options;
  return reading;
}

}  // namespace halvex
