/*
 * Builds the plain-text words for a reduced graph: the hover line, the tooltips, the spoken
 * summary and a saved picture's title. Callers pass in a GraphReduction or GraphView together with
 * a time zone, and nothing is kept between calls. The hover line is put together from the smaller
 * texts: it formats a column's time and bucket, then looks up the outage and the degraded spell at
 * that column and adds their words. Numbers are formatted in the C locale, so the decimal sign
 * does not change with the user's language.
 */
#include "graph/GraphText.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>

#include "graph/TimeAxis.h"
#include "run/OutageWhereText.h"

namespace halvex {

namespace {
// The whole second holding `ms` (a time may lie before 1970 in a test).
std::int64_t SecondOf(std::int64_t ms) { return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000); }
}  // namespace

// The number of decimals is chosen before rounding, so a value just under a limit keeps the finer
// form: 12400 gives "12.4 ms", but 99960 gives "100.0 ms".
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

QString SpanTimeText(std::int64_t fromMs, std::int64_t toMs, const QTimeZone& zone) {
  const QLocale c = QLocale::c();
  const QDateTime first = QDateTime::fromMSecsSinceEpoch(fromMs, zone);
  // The last second the span touches: [26.0, 28.0) is 26 and 27.
  const std::int64_t lastMs = std::max(fromMs, toMs - 1);
  const QDateTime last = QDateTime::fromMSecsSinceEpoch(lastMs, zone);
  QString text = GraphTimeText(fromMs, zone);
  // Whole seconds are compared, not milliseconds: 26.2 to 26.9 reads as the single second 26.
  if (SecondOf(lastMs) == SecondOf(fromMs)) return text;
  // The dates are those of `zone`, so a span of a few seconds across local midnight names both
  // days in full.
  if (first.date() != last.date())
    return text + QStringLiteral(" to ") + GraphTimeText(lastMs, zone);
  // The dates are equal by here, so matching hour and minute are enough to shorten the end to its
  // seconds.
  const bool sameMinute =
      first.time().hour() == last.time().hour() && first.time().minute() == last.time().minute();
  return text + QLatin1Char('-') +
         c.toString(last.time(), sameMinute ? QStringLiteral("ss") : QStringLiteral("HH:mm:ss"));
}

QString HoverText(const GraphReduction& r, int column, const QTimeZone& zone) {
  // GraphWindow::Hover passes -1 when the pointer is off the plot, and shows its usage hint when
  // it gets this empty text.
  if (column < 0 || column >= r.buckets.size()) return {};
  const GraphView& v = r.view;
  std::int64_t from = v.ColumnStartMs(column), to = v.ColumnStartMs(column + 1);
  // The figures are those of whole samples: name the seconds they hold, so
  // a column of one and a half seconds that sums two says both.
  if (column < r.sampleTimes.size()) {
    const GraphInterval& held = r.sampleTimes[column];
    // An empty interval means the column holds no samples, and the column's own bounds stay in
    // use.
    if (held.toMs > held.fromMs) {
      from = held.fromMs;
      to = held.toMs;
    }
  }
  QString text = SpanTimeText(from, to, zone);
  const GraphBucket& b = r.buckets[column];
  // A column that was unwatched for part of its time but still has echoes goes on to its figures.
  // With none sent the text ends here, without outage or spell.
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
  if (const GraphDegraded* d = DegradedAtColumn(r, column))
    text += QStringLiteral("; degraded (") + DegradedBandWord(*d) + u')';
  return text;
}

QString CauseText(const HistoryOutage& o) {
  // The log's text names its code already ("11010 [ ip req timed out ]").
  const QString code = QString::number(o.status);
  if (o.statusText.isEmpty()) return code;
  if (o.statusText.contains(code)) return o.statusText;
  // Both values go into one arg() call, so a "%1" or "%2" inside the status text is not taken for
  // a placeholder.
  return QStringLiteral("%1 (%2)").arg(o.statusText, code);
}

QString OutageText(const GraphOutage& g, const QTimeZone& zone) {
  const HistoryOutage& o = g.outage;
  QString text =
      QStringLiteral("Outage from ") + GraphTimeText(g.fromMs, zone) + QStringLiteral(" to ");
  // For an open outage toMs is where watching ended, not a recovery, so the duration that follows
  // is only the part that was seen.
  if (g.open)
    text += GraphTimeText(g.toMs, zone) + QStringLiteral(" (still failing when watching ended)");
  else
    text += GraphTimeText(g.toMs, zone);
  text += QStringLiteral(", %1").arg(DurationText(g.toMs - g.fromMs));
  text += QStringLiteral(": ") + CauseText(o);
  text += QStringLiteral(", %1 failed echo%2")
              .arg(o.failed)
              .arg(o.failed == 1 ? QString() : QStringLiteral("es"));
  // Any other end kind, such as the empty one of an outage with no recorded end, adds no words.
  if (o.endKind == QLatin1String("recovered"))
    text += QStringLiteral(", recovered");
  else if (o.endKind == QLatin1String("slept"))
    text += QStringLiteral(", ended by the computer's sleep");
  else if (o.endKind == QLatin1String("stopped"))
    text += QStringLiteral(", ended by the run's stop");
  if (o.where.probed)
    text += QStringLiteral(", where: ") + PathVerdictShortWords(o.where.verdict);
  return text;
}

QString OutageTooltip(const GraphOutage& g, const QTimeZone& zone) {
  QString text = OutageText(g, zone);
  if (g.outage.where.probed) text += u'\n' + PathVerdictSentence(g.outage.where) + u'.';
  return text;
}

namespace {

QString Percent(double pct) { return QLocale::c().toString(pct, 'f', 1) + u'%'; }

DegradedKind KindOf(const GraphDegraded& d) {
  // An open spell has its kind in `start`; a finished one has it as a stored token, and a token
  // that is not recognised counts as loss.
  if (d.open) return d.start.kind;
  return DegradedKindFromToken(d.spell.kind).value_or(DegradedKind::Loss);
}

}  // namespace

QString DegradedBandWord(const GraphDegraded& d) {
  switch (KindOf(d)) {
    case DegradedKind::Latency: return QStringLiteral("latency");
    case DegradedKind::Both: return QStringLiteral("loss + latency");
    case DegradedKind::Loss: break;
  }
  return QStringLiteral("loss");
}

QString DegradedText(const GraphDegraded& d, const QTimeZone& zone) {
  QString kind;
  switch (KindOf(d)) {
    case DegradedKind::Loss: kind = QStringLiteral("loss"); break;
    case DegradedKind::Latency: kind = QStringLiteral("round trip"); break;
    case DegradedKind::Both: kind = QStringLiteral("loss and round trip"); break;
  }
  // GraphWindow::AddOpenSpell fills only the times and kind of an open spell's `spell`, so this
  // branch must take its figures from `start` and return before the totals below are read.
  if (d.open) {
    QString text = QStringLiteral("Degraded by %1 since %2, %3 so far\n")
                       .arg(kind, GraphTimeText(d.fromMs, zone), DurationText(d.toMs - d.fromMs));
    text += QStringLiteral("%1 of the window's echoes lost").arg(Percent(d.start.windowLossPct));
    if (d.start.windowMedianUs) {
      text += QStringLiteral(", median round trip ") + RoundTripText(*d.start.windowMedianUs);
      // The usual median is given only as a comparison, so it is left out when the window has no
      // median of its own.
      if (d.start.usualMedianUs)
        text += QStringLiteral(" (usually %1)").arg(RoundTripText(*d.start.usualMedianUs));
    }
    return text;
  }
  const HistoryDegraded& s = d.spell;
  QString text = QStringLiteral("Degraded by %1 from %2 to %3, %4\n")
                     .arg(kind, GraphTimeText(d.fromMs, zone), GraphTimeText(d.toMs, zone),
                          DurationText(d.toMs - d.fromMs));
  text += QStringLiteral("%1 of %2 echoes lost (%3)").arg(s.failed).arg(s.sent).arg(Percent(s.lossPct));
  if (s.rttMedianUs) text += QStringLiteral(", median round trip ") + RoundTripText(*s.rttMedianUs);
  if (s.rttP95Us) text += QStringLiteral(", 95th percentile ") + RoundTripText(*s.rttP95Us);
  text += QStringLiteral("\nWorst window: %1 lost").arg(Percent(s.worstLossPct));
  if (s.worstMedianUs) text += QStringLiteral(", median ") + RoundTripText(*s.worstMedianUs);
  if (s.where.probed)
    text += QStringLiteral("\nWhere: ") + PathVerdictShortWords(s.where.verdict);
  return text;
}

QString SpanSummary(const QString& host, const GraphReduction& r, const QTimeZone& zone) {
  const GraphView& v = r.view;
  std::int64_t sent = 0, failed = 0;
  QVector<std::pair<std::int64_t, std::int64_t>> medians;
  for (const GraphBucket& b : r.buckets) {
    // The loss is summed from ownSent and ownFailed, while the hover line and the weights below
    // use sent and failed. The two pairs are not interchangeable.
    sent += b.ownSent;
    failed += b.ownFailed;
    // Each bucket's median is weighted by its answered echoes: 10 sent and 4 failed weigh 6. The
    // floor of 1 keeps a bucket with a round trip from dropping out. The result is a median of
    // medians, not one taken over the single echoes.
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
  if (!r.degraded.isEmpty())
    text += r.degraded.size() == 1 ? QStringLiteral(", 1 degraded spell")
                                   : QStringLiteral(", %1 degraded spells").arg(r.degraded.size());
  // This check also guards the division: 3 lost of 1200 gives "0.25%", and a span without echoes
  // says so instead.
  if (sent > 0)
    text += QStringLiteral(", %1 of %2 echoes lost (%3%)")
                .arg(failed)
                .arg(sent)
                .arg(QLocale::c().toString(100.0 * double(failed) / double(sent), 'f', 2));
  else
    text += QStringLiteral(", no echoes");
  const std::int64_t median = WeightedMedian(medians);
  // A negative result stands for no median, as when no bucket had a round trip.
  if (median >= 0) text += QStringLiteral(", median round trip ") + RoundTripText(median);
  if (unwatchedMs > 0) text += QStringLiteral(", not watched for ") + DurationText(unwatchedMs);
  return text + QLatin1Char('.');
}

QString PictureTitle(const QString& host, const GraphView& view, const QTimeZone& zone) {
  const QDateTime from = QDateTime::fromMSecsSinceEpoch(view.fromMs, zone);
  const QDateTime to = QDateTime::fromMSecsSinceEpoch(view.toMs, zone);
  QString zones = zone.abbreviation(from);
  // The two ends can differ when the clocks change within the span, and the title then names both,
  // as in "CET/CEST".
  if (const QString other = zone.abbreviation(to); other != zones)
    zones += QLatin1Char('/') + other;
  return QStringLiteral("%1, %2 to %3 %4 (%5)")
      .arg(host, GraphTimeText(view.fromMs, zone), GraphTimeText(view.toMs, zone), zones,
           DurationText(view.toMs - view.fromMs));
}

// The pointer leads into `r.outages` and is good only while that list is unchanged. `column` must
// not be negative: an outage in column 0 would match -1 in the second loop, so Hover checks before
// calling.
const GraphOutage* OutageAtColumn(const GraphReduction& r, int column) {
  const std::int64_t from = r.view.ColumnStartMs(column), to = r.view.ColumnStartMs(column + 1);
  // Real overlap is tried for every outage first, so a widened neighbour cannot hide the outage
  // that truly lies in the column. Ends are exclusive, and an outage of no length counts as one
  // millisecond so that it can still be found.
  for (const GraphOutage& o : r.outages)
    if (o.fromMs < to && std::max(o.toMs, o.fromMs + 1) > from) return &o;
  // A short outage is drawn three columns wide: the columns beside it point
  // at it too.
  for (const GraphOutage& o : r.outages) {
    const int first = r.view.ColumnOf(o.fromMs);
    const int last = r.view.ColumnOf(std::max(o.toMs - 1, o.fromMs));
    // An outage within column 40 answers for 39 to 41, and one over 40 and 41 answers for 39 to
    // 42. From three columns on, only the overlap above counts.
    if (last - first < 2 && column >= first - 1 && column <= last + 1) return &o;
  }
  return nullptr;
}

const GraphDegraded* DegradedAtColumn(const GraphReduction& r, int column) {
  // Hover calls this with -1 too; without the check a short spell in column 0 would match it.
  if (column < 0) return nullptr;
  const std::int64_t from = r.view.ColumnStartMs(column), to = r.view.ColumnStartMs(column + 1);
  for (const GraphDegraded& d : r.degraded)
    if (d.fromMs < to && std::max(d.toMs, d.fromMs + 1) > from) return &d;
  // As with outages, the widened match comes only after no spell overlaps the column, and the
  // earliest in the list wins.
  for (const GraphDegraded& d : r.degraded) {
    const int first = r.view.ColumnOf(d.fromMs);
    const int last = r.view.ColumnOf(std::max(d.toMs - 1, d.fromMs));
    if (last - first < 2 && column >= first - 1 && column <= last + 1) return &d;
  }
  return nullptr;
}

}  // namespace halvex
