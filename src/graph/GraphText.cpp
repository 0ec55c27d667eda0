#include "graph/GraphText.h"

#include <QDateTime>
#include <QLocale>

#include "graph/TimeAxis.h"

namespace halvex {

QString RoundTripText(std::int64_t us) {
  const double ms = double(us) / 1000.0;
  const QLocale c = QLocale::c();
  int decimals = 0;
  if (ms < 1)
    decimals = 3;
  else if (ms < 10)
    decimals = 2;
  else if (ms < 100)
    decimals = 1;
  return c.toString(ms, 'f', decimals) + QStringLiteral(" ms");
}

QString HoverText(const GraphReduction& r, int column, const QTimeZone& zone) {
  if (column < 0 || column >= r.buckets.size()) return {};
  const GraphView& v = r.view;
  const std::int64_t from = v.ColumnStartMs(column), to = v.ColumnStartMs(column + 1);
  QString text = GraphTimeText(from, zone);
  if (to - from > 1000)
    text += QStringLiteral(" to ") +
            QLocale::c().toString(QDateTime::fromMSecsSinceEpoch(to, zone).time(),
                                  QStringLiteral("HH:mm:ss"));
  const GraphBucket& b = r.buckets[column];
  if (b.IsUnwatched() && b.sent == 0)
    return text + (b.unwatchedKind == Unwatched::Asleep
                       ? QStringLiteral(": not watched, the computer was asleep")
                       : QStringLiteral(": not watched, Halvex was not running"));
  text += QStringLiteral(": sent %1, failed %2").arg(b.sent).arg(b.failed);
  if (b.HasRoundTrip())
    text += QStringLiteral(", min %1, median %2, max %3")
                .arg(RoundTripText(b.minUs), RoundTripText(b.medianUs), RoundTripText(b.maxUs));
  else if (b.sent > 0)
    text += QStringLiteral(", no answer");
  if (const GraphOutage* o = OutageAtColumn(r, column))
    text += QStringLiteral("; ") + OutageText(*o, zone);
  return text;
}

QString OutageText(const GraphOutage& g, const QTimeZone& zone) {
  const HistoryOutage& o = g.outage;
  QString text =
      QStringLiteral("Outage from ") + GraphTimeText(g.fromMs, zone) + QStringLiteral(" to ");
  if (g.open)
    text += GraphTimeText(g.toMs, zone) + QStringLiteral(" (still failing when watching ended)");
  else
    text += GraphTimeText(g.toMs, zone);
  text += QStringLiteral(", %1").arg(DurationText(g.toMs - g.fromMs));
  text += QStringLiteral(": %1 (%2), %3 failed echo%4")
              .arg(o.statusText)
              .arg(o.status)
              .arg(o.failed)
              .arg(o.failed == 1 ? QString() : QStringLiteral("es"));
  if (o.endKind == QLatin1String("recovered"))
    text += QStringLiteral(", recovered");
  else if (o.endKind == QLatin1String("slept"))
    text += QStringLiteral(", ended by the computer's sleep");
  else if (o.endKind == QLatin1String("stopped"))
    text += QStringLiteral(", ended by the run's stop");
  return text;
}

QString SpanSummary(const QString& host, const GraphReduction& r, const QTimeZone& zone) {
  const GraphView& v = r.view;
  std::int64_t sent = 0, failed = 0;
  QVector<std::pair<std::int64_t, std::int64_t>> medians;
  for (const GraphBucket& b : r.buckets) {
    sent += b.ownSent;
    failed += b.ownFailed;
    if (b.HasRoundTrip())
      medians.append({b.medianUs, std::max<std::int64_t>(1, b.sent - b.failed)});
  }
  std::int64_t unwatchedMs = 0;
  for (const GraphUnwatched& u : r.unwatched) unwatchedMs += u.toMs - u.fromMs;
  QString text = QStringLiteral("Latency graph of %1 from %2 to %3 (%4): ")
                     .arg(host, GraphTimeText(v.fromMs, zone), GraphTimeText(v.toMs, zone),
                          DurationText(v.toMs - v.fromMs));
  text += r.outages.size() == 1 ? QStringLiteral("1 outage")
                                : QStringLiteral("%1 outages").arg(r.outages.size());
  if (sent > 0)
    text += QStringLiteral(", %1 of %2 echoes lost (%3%)")
                .arg(failed)
                .arg(sent)
                .arg(QLocale::c().toString(100.0 * double(failed) / double(sent), 'f', 2));
  else
    text += QStringLiteral(", no echoes");
  const std::int64_t median = WeightedMedian(medians);
  if (median >= 0) text += QStringLiteral(", median round trip ") + RoundTripText(median);
  if (unwatchedMs > 0) text += QStringLiteral(", not watched for ") + DurationText(unwatchedMs);
  return text + QLatin1Char('.');
}

const GraphOutage* OutageAtColumn(const GraphReduction& r, int column) {
  const std::int64_t from = r.view.ColumnStartMs(column), to = r.view.ColumnStartMs(column + 1);
  for (const GraphOutage& o : r.outages)
    if (o.fromMs < to && std::max(o.toMs, o.fromMs + 1) > from) return &o;
  return nullptr;
}

}  // namespace halvex
