#include "graph/ThresholdsInput.h"

#include <QLocale>
#include <charconv>

namespace halvex {

namespace {

// A plain decimal number (digits, at most one "."), read whatever the
// locale: from_chars alone would also take "1e3" and "inf".
std::optional<double> PlainNumber(const QString& typed, bool whole) {
  const QByteArray text = typed.trimmed().toLatin1();
  if (text.isEmpty() || typed.trimmed().size() != text.size()) return std::nullopt;
  int dots = 0, digits = 0;
  for (const char c : text) {
    if (c == '.')
      ++dots;
    else if (c >= '0' && c <= '9')
      ++digits;
    else
      return std::nullopt;
  }
  if (digits == 0 || dots > (whole ? 0 : 1)) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.constData(), text.constData() + text.size(), value);
  if (error != std::errc() || end != text.constData() + text.size()) return std::nullopt;
  return value;
}

ThresholdsReading Refuse(ThresholdsField field, const QString& reason) {
  ThresholdsReading r;
  r.field = field;
  r.reason = reason;
  return r;
}

}  // namespace

ThresholdsFields FieldsOf(const DegradedThresholds& t) {
  ThresholdsFields f;
  f.enabled = t.enabled;
  f.lossPct = QLocale::c().toString(t.lossPct, 'g', 6);
  f.windowS = QString::number(t.windowS);
  f.fixedRtt = t.fixedRttMs.has_value();
  if (t.fixedRttMs) f.fixedRttMs = QString::number(*t.fixedRttMs);
  return f;
}

ThresholdsReading ReadThresholds(const ThresholdsFields& f) {
  DegradedThresholds t;
  t.enabled = f.enabled;
  const std::optional<double> loss = PlainNumber(f.lossPct, false);
  if (!loss || *loss < kLeastLossPct || *loss > kMostLossPct)
    return Refuse(ThresholdsField::Loss,
                  QStringLiteral("The loss must be a number of percent from 0.1 to 100, "
                                 "such as 5 or 2.5; \"%1\" is not.")
                      .arg(f.lossPct.trimmed()));
  t.lossPct = *loss;
  const std::optional<double> window = PlainNumber(f.windowS, true);
  if (!window || *window < kLeastWindowS || *window > kMostWindowS)
    return Refuse(ThresholdsField::Window,
                  QStringLiteral("The window must be whole seconds from 10 to 600; \"%1\" is not.")
                      .arg(f.windowS.trimmed()));
  t.windowS = int(*window);
  if (f.fixedRtt) {
    const std::optional<double> limit = PlainNumber(f.fixedRttMs, true);
    if (!limit || *limit < kLeastFixedRttMs || *limit > kMostFixedRttMs)
      return Refuse(ThresholdsField::FixedRtt,
                    QStringLiteral("The round-trip limit must be whole milliseconds from 1 to "
                                   "60000; \"%1\" is not.")
                        .arg(f.fixedRttMs.trimmed()));
    t.fixedRttMs = int(*limit);
  }
  ThresholdsReading r;
  r.thresholds = t;
  return r;
}

}  // namespace halvex
