#include "report/DayTimeline.h"

#include <QDateTime>
#include <QFontMetrics>
#include <algorithm>

#include "graph/GraphBuckets.h"
#include "graph/TimeAxis.h"
#include "platform/Clock.h"

namespace halvex {
namespace {

const QColor kWatched(0xd8, 0xee, 0xd8);
const QColor kOutage(0xd0, 0x10, 0x10);
const QColor kDegraded(0xe8, 0x9a, 0x00);  // amber, as the graph's spells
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

QList<TimelineTick> TimelineTicks(std::int64_t fromMs, std::int64_t toMs, double widthPx,
                                  double labelRoomPx) {
  QList<TimelineTick> ticks;
  if (toMs <= fromMs || widthPx < 1 || labelRoomPx <= 0) return ticks;
  // The graph puts a label every kAxisLabelMinPx columns at least: a view
  // of as many columns as the strip has labels' room per that many picks
  // the step that leaves each label its room here. One millisecond more
  // takes in the end itself (the next midnight of a whole day).
  const int columns = std::max(1, int(widthPx * kAxisLabelMinPx / labelRoomPx));
  const GraphView labelled{fromMs, toMs + 1, columns};
  const std::int64_t step = AxisStepMs(labelled);
  // The small marks: the finest of the graph's steps that divides the
  // labels' one and leaves a fifth of a label's room between marks.
  std::int64_t smallStep = step;
  int smallColumns = columns;
  for (int times = 2; times <= 5; ++times) {
    const GraphView finer{fromMs, toMs + 1, columns * times};
    if (const std::int64_t its = AxisStepMs(finer); its < step && step % its == 0) {
      smallStep = its;
      smallColumns = finer.width;
    }
  }
  const QDate firstDay = QDateTime::fromMSecsSinceEpoch(fromMs, Qt::LocalTime).date();
  const QList<AxisLabel> labels = AxisLabels(labelled);
  const QList<AxisLabel> marks =
      smallStep < step ? AxisLabels(GraphView{fromMs, toMs + 1, smallColumns}) : labels;
  qsizetype next = 0;
  for (const AxisLabel& mark : marks) {
    while (next < labels.size() && labels[next].ms < mark.ms) ++next;
    TimelineTick tick{mark.ms, {}};
    if (next < labels.size() && labels[next].ms == mark.ms) {
      tick.label = labels[next].time;
      // The end of a whole day is its 24th hour, not the next day's first.
      if (mark.ms == toMs && tick.label.startsWith(QLatin1String("00:00")) &&
          QDateTime::fromMSecsSinceEpoch(mark.ms, Qt::LocalTime).date() > firstDay)
        tick.label.replace(0, 2, QStringLiteral("24"));
    }
    ticks.append(tick);
  }
  return ticks;
}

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
  // A degraded spell is a band along the strip's foot, under any outage in it.
  const qreal narrowest = 3.0 * std::max<qreal>(1.0, painter.device()->logicalDpiX() / 96.0);
  for (const HistoryDegraded& spell : span.degraded) {
    if (spell.endedMs <= dayStartMs || spell.beganMs >= dayEndMs) continue;
    QRectF band = stretch(spell.beganMs, spell.endedMs);
    band.setTop(bar.bottom() - bar.height() * 0.4);
    if (band.width() < narrowest) band.setWidth(narrowest);
    painter.fillRect(band, kDegraded);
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
    if (band.width() < narrowest) {
      band.setWidth(narrowest);
      if (band.right() > bar.right()) band.moveRight(bar.right());
    }
    painter.fillRect(band, kOutage);
  }
  painter.setPen(QPen(kFrame, 0));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(bar);

  // Clock marks that fit the strip's span: a day's hours, a span's minutes
  // or seconds.
  const qreal tick = std::max<qreal>(2.0, labelHeight / 4.0);
  const double labelRoom = 1.6 * metrics.horizontalAdvance(QStringLiteral("00:00:00"));
  for (const TimelineTick& mark : TimelineTicks(dayStartMs, dayEndMs, bar.width(), labelRoom)) {
    const qreal at = x(mark.ms);
    const bool labelled = !mark.label.isEmpty();
    painter.drawLine(QPointF(at, bar.bottom()),
                     QPointF(at, bar.bottom() + (labelled ? tick : tick / 2)));
    if (!labelled) continue;
    const int width = metrics.horizontalAdvance(mark.label);
    const qreal left =
        std::clamp(at - width / 2.0, qreal(rect.left()), qreal(rect.right() - width));
    painter.drawText(QPointF(left, bar.bottom() + tick + metrics.ascent()), mark.label);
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
                      {"degraded", kDegraded, Qt::SolidPattern},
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
