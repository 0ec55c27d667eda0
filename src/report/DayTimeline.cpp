#include "report/DayTimeline.h"

#include <QDateTime>
#include <QFontMetrics>
#include <algorithm>

#include "graph/GraphBuckets.h"
#include "platform/Clock.h"

namespace halvex {
namespace {

const QColor kWatched(0xd8, 0xee, 0xd8);
const QColor kOutage(0xd0, 0x10, 0x10);
const QColor kNotRunning(0x70, 0x70, 0x70);
const QColor kAsleep(0x30, 0x50, 0xa0);
const QColor kFrame(0x40, 0x40, 0x40);

void Hatched(QPainter& painter, const QRectF& area, const QColor& colour, Qt::BrushStyle style) {
  painter.fillRect(area, Qt::white);
  QBrush brush(colour, style);
  // The pattern is in device pixels: on a 1200 dpi page it would be a grey
  // blur, so it is scaled to stay visible.
  const qreal scale = std::max<qreal>(1.0, painter.device()->logicalDpiX() / 96.0);
  brush.setTransform(QTransform::fromScale(scale, scale));
  painter.fillRect(area, brush);
}

}  // namespace

void DrawDayTimeline(QPainter& painter, QRect rect, const HistorySpan& span,
                     std::int64_t dayStartMs, std::int64_t dayEndMs) {
  if (dayEndMs <= dayStartMs || rect.width() < 2) return;
  painter.save();
  const QFontMetrics metrics(painter.font(), painter.device());
  const int labelHeight = metrics.height();
  const QRectF bar(rect.left(), rect.top(), rect.width(),
                   std::max(2, rect.height() - labelHeight - 1));
  const auto x = [&](std::int64_t ms) {
    ms = std::clamp(ms, dayStartMs, dayEndMs);
    return bar.left() + bar.width() * double(ms - dayStartMs) / double(dayEndMs - dayStartMs);
  };
  const auto stretch = [&](std::int64_t from, std::int64_t to) {
    return QRectF(QPointF(x(from), bar.top()), QPointF(x(to), bar.bottom()));
  };

  // What was not watched is what the graph hatches: the same reckoning of
  // runs and sleeps. The time still to come is left blank.
  const std::int64_t now = NowMs();
  painter.fillRect(stretch(dayStartMs, std::min(now, dayEndMs)), kWatched);
  for (const GraphUnwatched& unwatched : UnwatchedTimes(span, dayStartMs, dayEndMs, now, -1)) {
    if (unwatched.kind == Unwatched::Asleep)
      Hatched(painter, stretch(unwatched.fromMs, unwatched.toMs), kAsleep, Qt::FDiagPattern);
    else
      Hatched(painter, stretch(unwatched.fromMs, unwatched.toMs), kNotRunning, Qt::BDiagPattern);
  }
  for (const HistoryOutage& outage : span.outages) {
    std::int64_t end = outage.endedMs.value_or(outage.startedMs);
    if (!outage.endedMs)
      for (const HistoryRun& run : span.runs)
        if (run.id == outage.runId) end = run.stoppedMs;
    if (end <= dayStartMs || outage.startedMs >= dayEndMs) continue;
    QRectF band = stretch(outage.startedMs, end);
    // A short outage stays visible, also at either end of the day where the
    // frame is drawn over it.
    const qreal narrowest = 3.0 * std::max<qreal>(1.0, painter.device()->logicalDpiX() / 96.0);
    if (band.width() < narrowest) {
      band.setWidth(narrowest);
      if (band.right() > bar.right()) band.moveRight(bar.right());
    }
    painter.fillRect(band, kOutage);
  }
  painter.setPen(QPen(kFrame, 0));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(bar);

  // A mark at every hour as the clock shows it, labelled every third hour.
  const QDateTime first = QDateTime::fromMSecsSinceEpoch(dayStartMs, Qt::LocalTime);
  QDateTime hour(first.date(), QTime(first.time().hour(), 0), Qt::LocalTime);
  if (hour.toMSecsSinceEpoch() < dayStartMs) hour = hour.addSecs(3600);
  const qreal tick = std::max<qreal>(2.0, labelHeight / 4.0);
  for (; hour.toMSecsSinceEpoch() <= dayEndMs; hour = hour.addSecs(3600)) {
    const qreal at = x(hour.toMSecsSinceEpoch());
    const bool labelled = hour.time().hour() % 3 == 0;
    painter.drawLine(QPointF(at, bar.bottom()),
                     QPointF(at, bar.bottom() + (labelled ? tick : tick / 2)));
    if (!labelled) continue;
    const bool end = hour.toMSecsSinceEpoch() >= dayEndMs;
    const QString label = end && hour.time().hour() == 0
                              ? QStringLiteral("24")
                              : QStringLiteral("%1").arg(hour.time().hour(), 2, 10, QChar(u'0'));
    const int width = metrics.horizontalAdvance(label);
    const qreal left =
        std::clamp(at - width / 2.0, qreal(rect.left()), qreal(rect.right() - width));
    painter.drawText(QPointF(left, bar.bottom() + tick + metrics.ascent()), label);
  }
  painter.restore();
}

void DrawTimelineLegend(QPainter& painter, QRect rect) {
  painter.save();
  const QFontMetrics metrics(painter.font(), painter.device());
  const int box = metrics.height();
  struct Key {
    const char* words;
    QColor colour;
    Qt::BrushStyle style;
  };
  const Key keys[] = {{"watched", kWatched, Qt::SolidPattern},
                      {"outage", kOutage, Qt::SolidPattern},
                      {"Halvex not running", kNotRunning, Qt::BDiagPattern},
                      {"the computer asleep", kAsleep, Qt::FDiagPattern}};
  qreal left = rect.left();
  painter.setPen(QPen(kFrame, 0));
  for (const Key& key : keys) {
    const QRectF swatch(left, rect.top() + (rect.height() - box) / 2.0, box * 2, box);
    if (key.style == Qt::SolidPattern)
      painter.fillRect(swatch, key.colour);
    else
      Hatched(painter, swatch, key.colour, key.style);
    painter.drawRect(swatch);
    left = swatch.right() + box / 2.0;
    const QString words = QString::fromLatin1(key.words);
    painter.drawText(QPointF(left, swatch.top() + metrics.ascent()), words);
    left += metrics.horizontalAdvance(words) + box * 1.5;
  }
  painter.restore();
}

}  // namespace halvex
