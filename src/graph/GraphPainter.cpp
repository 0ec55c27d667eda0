#include "graph/GraphPainter.h"

#include <QFont>
#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

#include "graph/GraphText.h"
#include "graph/TimeAxis.h"

namespace halvex {

GraphColours LightGraphColours() {
  GraphColours c;
  c.background = QColor(246, 246, 246);
  c.plot = QColor(255, 255, 255);
  c.text = QColor(26, 26, 26);
  c.grid = QColor(226, 226, 226);
  c.spread = QColor(178, 202, 240);
  c.line = QColor(16, 64, 160);
  c.loss = QColor(200, 0, 0);
  c.outage = QColor(255, 196, 196);
  c.hatch = QColor(160, 160, 160);
  c.hatchBack = QColor(232, 232, 232);
  c.clockStep = QColor(180, 100, 0);
  c.degraded = QColor(255, 191, 0);
  c.degradedPattern = QColor(150, 96, 0);
  c.degradedText = QColor(20, 20, 20);
  return c;
}

GraphColours DarkGraphColours() {
  GraphColours c;
  c.background = QColor(38, 38, 38);
  c.plot = QColor(24, 24, 24);
  c.text = QColor(236, 236, 236);
  c.grid = QColor(58, 58, 58);
  c.spread = QColor(52, 78, 122);
  c.line = QColor(130, 185, 255);
  c.loss = QColor(255, 84, 84);
  c.outage = QColor(112, 28, 28);
  c.hatch = QColor(96, 96, 96);
  c.hatchBack = QColor(48, 48, 48);
  c.clockStep = QColor(255, 184, 64);
  c.degraded = QColor(214, 148, 0);
  c.degradedPattern = QColor(92, 58, 0);
  c.degradedText = QColor(20, 20, 20);
  return c;
}

GraphColours GraphColoursFor(const QPalette& palette) {
  return palette.color(QPalette::Window).lightness() < 128 ? DarkGraphColours()
                                                           : LightGraphColours();
}

namespace {
constexpr int kLeft = 60, kRight = 14, kTop = 10, kLossHeight = 14, kAxisHeight = 34;
constexpr int kDegradedGap = 3, kDegradedHeight = 14;
// The narrowest an outage's band or a loss mark is drawn, at any zoom.
constexpr int kLeastMarkPx = 3;
// Columns of the median's line drawn at a time.
constexpr int kLineChunk = 32;

QFont GraphFont() {
  QFont font;
  font.setPixelSize(11);
  return font;
}

// A round number at or above `v`: 1, 2 or 5 times a power of ten.
double NiceCeil(double v) {
  const double power = std::pow(10.0, std::floor(std::log10(v)));
  for (const double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= v * 0.999999) return m * power;
  return 10 * power;
}

QString MsLabel(double ms) {
  const QLocale c = QLocale::c();
  if (ms >= 1 || ms == 0) return c.toString(ms, 'g', 6) + QStringLiteral(" ms");
  return c.toString(ms, 'g', 3) + QStringLiteral(" ms");
}

// A text on a box of `back`, so hatching or bands never blur it.
void BoxedText(QPainter& p, const QRect& plot, double centreX, const QString& text,
               const GraphColours& colours, QColor back) {
  const QFontMetrics fm(p.font());
  const int w = fm.horizontalAdvance(text) + 8, h = fm.height() + 2;
  QRect box(int(std::lround(centreX)) - w / 2, plot.top() + 4, w, h);
  if (box.left() < plot.left()) box.moveLeft(plot.left());
  if (box.right() > plot.right()) box.moveRight(plot.right());
  p.fillRect(box, back);
  p.setPen(colours.text);
  p.drawText(box, Qt::AlignCenter, text);
}

}  // namespace

GraphLayout LayOutGraph(const QRect& area) {
  GraphLayout l;
  const int width = std::max(1, area.width() - kLeft - kRight);
  const int plotHeight = std::max(
      10, area.height() - kTop - kLossHeight - 8 - kDegradedGap - kDegradedHeight - kAxisHeight);
  l.plot = QRect(area.left() + kLeft, area.top() + kTop, width, plotHeight);
  l.lossStrip = QRect(l.plot.left(), l.plot.bottom() + 9, width, kLossHeight);
  l.degradedStrip =
      QRect(l.plot.left(), l.lossStrip.bottom() + 1 + kDegradedGap, width, kDegradedHeight);
  l.axis = QRect(l.plot.left(), l.degradedStrip.bottom() + 1, width, kAxisHeight);
  return l;
}

double GraphScale::YOf(double ms, const QRect& plot) const {
  double share;
  if (log) {
    const double v = std::max(ms, lowMs);
    share = (std::log10(v) - std::log10(lowMs)) / (std::log10(highMs) - std::log10(lowMs));
  } else {
    share = (ms - lowMs) / (highMs - lowMs);
  }
  share = std::clamp(share, 0.0, 1.0);
  return plot.top() + (1.0 - share) * plot.height();
}

GraphScale ScaleFor(const GraphReduction& r, bool logScale) {
  std::int64_t lowUs = -1, highUs = -1;
  for (const GraphBucket& b : r.buckets) {
    if (!b.HasRoundTrip()) continue;
    highUs = std::max(highUs, b.maxUs);
    lowUs = lowUs < 0 ? b.minUs : std::min(lowUs, b.minUs);
  }
  GraphScale s;
  s.log = logScale;
  const double high = highUs > 0 ? double(highUs) / 1000.0 : 1.0;
  if (!logScale) {
    s.lowMs = 0;
    s.highMs = NiceCeil(std::max(high * 1.05, 0.01));
  } else {
    const double low = lowUs > 0 ? double(lowUs) / 1000.0 : 0.1;
    s.lowMs = std::pow(10.0, std::floor(std::log10(std::max(low, 0.001))));
    s.highMs = std::pow(10.0, std::ceil(std::log10(std::max(high, s.lowMs * 10))));
    if (s.highMs <= s.lowMs) s.highMs = s.lowMs * 10;
  }
  return s;
}

namespace {

// The column the median's line into `firstColumn` starts from.
int LineStartColumn(const GraphReduction& r, int firstColumn) {
  int from = std::clamp(firstColumn, 0, r.view.width);
  for (int c = from - 1; c >= 0; --c)
    if (r.buckets[c].HasRoundTrip()) return c;
  return from;
}

}  // namespace

QRect TailClip(const QRect& area, const GraphReduction& r, int firstColumn) {
  const GraphLayout l = LayOutGraph(area);
  // Up to the area's edges above and right: the line's round caps reach
  // a pixel past the plot.
  const QPoint bottomRight(area.right(), l.degradedStrip.bottom());
  if (r.view.width <= 0) return QRect(area.topLeft(), bottomRight);
  const double pxPerColumn = double(l.plot.width()) / r.view.width;
  // Two pixels to the left for the line's width where it comes in.
  const int left =
      int(std::floor(l.plot.left() + LineStartColumn(r, firstColumn) * pxPerColumn)) - 2;
  return QRect(QPoint(std::max(left, l.plot.left()), area.top()), bottomRight);
}

void PaintGraph(QPainter& p, const QRect& area, const GraphReduction& r,
                const GraphPaintOptions& o) {
  const GraphColours& c = o.colours;
  const GraphLayout l = LayOutGraph(area);
  const QRect& plot = l.plot;
  const GraphView& v = r.view;
  p.save();
  p.setFont(GraphFont());
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(area, c.background);
  p.fillRect(plot, c.plot);
  p.fillRect(l.lossStrip, c.plot);
  p.fillRect(l.degradedStrip, c.plot);
  if (v.width <= 0) {
    p.restore();
    return;
  }
  // The plot's x of a time, and of a column's left edge.
  const double pxPerColumn = double(plot.width()) / v.width;
  const auto xOfMs = [&](std::int64_t ms) { return plot.left() + v.XOf(ms) * pxPerColumn; };
  const auto xOfColumn = [&](int column) { return plot.left() + column * pxPerColumn; };
  const auto span = [&](std::int64_t from, std::int64_t to, const QRect& band, int least = 1) {
    const double x0 = std::max(xOfMs(from), double(plot.left()));
    const double x1 = std::min(xOfMs(to), double(plot.left() + plot.width()));
    int left = int(std::floor(x0));
    int right = std::max(left + 1, int(std::ceil(x1)));
    if (right - left < least) {
      // Widened about its middle, so a short event stays visible at any zoom.
      left = int(std::floor((x0 + x1) / 2)) - (least - 1) / 2;
      right = left + least;
      if (left < plot.left()) right = (left = plot.left()) + least;
      if (right > plot.left() + plot.width()) left = (right = plot.left() + plot.width()) - least;
    }
    return QRect(left, band.top(), right - left, band.height());
  };
  const QRect plotAndLoss(plot.left(), plot.top(), plot.width(),
                          l.degradedStrip.bottom() - plot.top() + 1);

  // Grid: the clock labels' times and the scale's steps.
  const QList<AxisLabel> labels = AxisLabels(v, o.zone);
  p.setPen(c.grid);
  for (const AxisLabel& label : labels) {
    const int x = int(std::lround(xOfMs(label.ms)));
    p.drawLine(x, plot.top(), x, plot.bottom());
  }
  const GraphScale scale = ScaleFor(r, o.logScale);
  QList<double> ticks;
  if (scale.log) {
    for (double t = scale.lowMs; t <= scale.highMs * 1.0001; t *= 10) ticks.append(t);
  } else {
    const double step = NiceCeil(scale.highMs / 5);
    for (double t = 0; t <= scale.highMs * 1.0001; t += step) ticks.append(t);
  }
  for (const double t : ticks) {
    const int y = int(std::lround(scale.YOf(t, plot)));
    p.setPen(c.grid);
    p.drawLine(plot.left(), y, plot.right(), y);
  }

  // Times not watched: hatched grey, never an outage. The hatching is
  // drawn once into a picture and copied into each band: Qt fills a pattern
  // brush pixel by pixel through a slow path, and each fill of a brush has a
  // cost of its own, which a year's hundreds of nightly sleeps felt.
  // Only where the painter draws: a live end redrawn each second hatches
  // only its own few columns.
  const QRect drawn = p.hasClipping() ? p.clipBoundingRect().toAlignedRect() : area;
  QList<QRect> bands;
  QRect reach;
  for (const GraphUnwatched& u : r.unwatched) {
    const QRect band = span(u.fromMs, u.toMs, plotAndLoss) & drawn;
    if (band.isEmpty()) continue;
    bands.append(band);
    reach |= band;
  }
  if (!bands.isEmpty()) {
    QImage hatching(reach.size(), QImage::Format_RGB32);
    hatching.fill(c.hatchBack);
    {
      QPainter h(&hatching);
      // The pattern stays where it was drawn on the plot, whatever the reach.
      h.setBrushOrigin(-reach.topLeft());
      h.fillRect(hatching.rect(), QBrush(c.hatch, Qt::BDiagPattern));
    }
    for (const QRect& band : bands)
      p.drawImage(band.topLeft(), hatching, band.translated(-reach.topLeft()));
  }

  // Outages over the grid and the hatching: a band from first failure to
  // recovery. They never overlap the times not watched but for a short one
  // widened at a run's edge, which stays seen. Bands that touch are filled
  // as one: a year's hourly outages overlap many times in each pixel.
  QRect band;
  for (const GraphOutage& outage : r.outages) {
    const QRect next = span(outage.fromMs, outage.toMs, plot, kLeastMarkPx);
    if (!band.isNull() && next.left() <= band.right() + 1 && next.right() + 1 >= band.left()) {
      band = band.united(next);
      continue;
    }
    if (!band.isNull()) p.fillRect(band, c.outage);
    band = next;
  }
  if (!band.isNull()) p.fillRect(band, c.outage);

  // The spread from minimum to maximum, one stroke per column, then the
  // median as a line that lifts wherever watching stopped or echoes failed.
  const int columns = v.width;
  // A tail redraw draws from a column left of its clip on (the line into the
  // clip starts there); what lies further left is outside the clip.
  int first = 0;
  if (o.firstColumn > 0) {
    const QRect clip = TailClip(area, r, o.firstColumn);
    first = LineStartColumn(r, std::max(0, int((clip.left() - plot.left()) / pxPerColumn) - 1));
  }
  for (int col = first; col < columns; ++col) {
    const GraphBucket& b = r.buckets[col];
    if (!b.HasRoundTrip()) continue;
    const double x0 = xOfColumn(col), x1 = xOfColumn(col + 1);
    const double yMax = scale.YOf(double(b.maxUs) / 1000.0, plot);
    const double yMin = scale.YOf(double(b.minUs) / 1000.0, plot);
    const int left = int(std::floor(x0));
    const int w = std::max(1, int(std::ceil(x1)) - left);
    const int top = int(std::floor(yMax));
    p.fillRect(QRect(left, top, w, std::max(1, int(std::ceil(yMin)) - top + 1)), c.spread);
  }
  p.setRenderHint(QPainter::Antialiasing, true);
  QPen linePen(c.line, 1.6);
  linePen.setCapStyle(Qt::RoundCap);
  linePen.setJoinStyle(Qt::RoundJoin);
  p.setPen(linePen);
  QPolygonF run;
  const auto flush = [&] {
    if (run.size() == 1)
      p.drawPoint(run.front());
    else if (run.size() > 1)
      p.drawPolyline(run);
    run.clear();
  };
  // The line goes to the painter in pieces of kLineChunk columns, each
  // starting where the last ended: Qt's antialiased fill keeps a list per
  // pixel row and searches it for each cell, so a line that crosses a row
  // many times costs the square of its length (most of a frame before).
  // The pieces lie at fixed columns, so a redrawn end matches the whole.
  int lastColumn = -1;
  for (int col = first; col < columns; ++col) {
    const GraphBucket& b = r.buckets[col];
    if (!b.HasRoundTrip()) continue;
    const QPointF point(xOfColumn(col) + pxPerColumn / 2,
                        scale.YOf(double(b.medianUs) / 1000.0, plot));
    if (!run.isEmpty() && col / kLineChunk != lastColumn / kLineChunk) {
      run.append(point);
      flush();
    }
    run.append(point);
    lastColumn = col;
    if (r.lineBreakAfter[col]) flush();
  }
  flush();
  p.setRenderHint(QPainter::Antialiasing, false);

  // Loss: a red mark under each column with failures, as high as the share lost.
  // A run of lossy columns narrower than kLeastMarkPx grows evenly into
  // the columns beside it, so a lone failure stays visible at any zoom; its
  // columns keep their own heights. A tail redraw starts at its run's start,
  // so the run grows as in a whole drawing.
  const auto edgeOf = [&](int col) { return int(std::floor(xOfColumn(col))); };
  const int stripLeft = l.lossStrip.left(), stripRight = stripLeft + l.lossStrip.width();
  int col = first;
  while (col > 0 && r.buckets[col - 1].failed > 0) --col;
  while (col < columns) {
    if (r.buckets[col].failed <= 0) {
      ++col;
      continue;
    }
    int last = col;
    while (last + 1 < columns && r.buckets[last + 1].failed > 0) ++last;
    const int runLeft = edgeOf(col);
    const int runRight = std::max(runLeft + 1, int(std::ceil(xOfColumn(last + 1))));
    const int missing = std::max(0, kLeastMarkPx - (runRight - runLeft));
    int growLeft = missing / 2, growRight = missing - growLeft;
    if (const int over = stripLeft - (runLeft - growLeft); over > 0) {
      growLeft -= over;
      growRight += over;
    }
    if (const int over = runRight + growRight - stripRight; over > 0) {
      growRight -= over;
      growLeft += over;
    }
    for (int each = col; each <= last; ++each) {
      const GraphBucket& b = r.buckets[each];
      const int h = std::max(2, int(std::lround(b.LossShare() * l.lossStrip.height())));
      int left = edgeOf(each);
      int right = std::max(left + 1, int(std::ceil(xOfColumn(each + 1))));
      if (each == col) left -= growLeft;
      if (each == last) right += growRight;
      p.fillRect(QRect(left, l.lossStrip.bottom() + 1 - h, right - left, h), c.loss);
    }
    col = last + 1;
  }

  // Degraded spells: amber bands in their own strip, cross-hatched, with
  // their kind written where there is room, so neither colour nor
  // pattern alone has to tell them.
  {
    const QRect strip = l.degradedStrip.adjusted(0, 1, 0, -1);
    const QFontMetrics dfm(p.font());
    for (const GraphDegraded& d : r.degraded) {
      const QRect band = span(d.fromMs, d.toMs, strip, kLeastMarkPx);
      p.fillRect(band, c.degraded);
      p.setBrushOrigin(band.topLeft());
      p.fillRect(band, QBrush(c.degradedPattern, Qt::DiagCrossPattern));
      p.setBrushOrigin(QPoint());
      const QString text = DegradedBandWord(d);
      const int w = dfm.horizontalAdvance(text) + 6;
      if (band.width() >= w + 8) {
        const QRect box(band.center().x() - w / 2, band.top(), w, band.height());
        p.fillRect(box, c.degraded);
        p.setPen(c.degradedText);
        p.drawText(box, Qt::AlignCenter, text);
      }
    }
  }

  // Clock steps: a dashed marker with a small flag at the top.
  for (const std::int64_t step : r.clockSteps) {
    const int x = int(std::lround(xOfMs(step)));
    p.setPen(QPen(c.clockStep, 1, Qt::DashLine));
    p.drawLine(x, plot.top(), x, l.lossStrip.bottom());
    p.setBrush(c.clockStep);
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygon(
        {QPoint(x - 4, plot.top()), QPoint(x + 4, plot.top()), QPoint(x, plot.top() + 6)}));
    p.setBrush(Qt::NoBrush);
  }

  // The words on the hatching, where there is room for them.
  const QFontMetrics fm(p.font());
  for (const GraphUnwatched& u : r.unwatched) {
    const QString text =
        u.kind == Unwatched::Asleep ? QStringLiteral("asleep") : QStringLiteral("not running");
    const QRect band = span(u.fromMs, u.toMs, plot);
    if (band.width() >= fm.horizontalAdvance(text) + 12)
      BoxedText(p, band, band.center().x(), text, c, c.plot);
  }

  for (const std::int64_t step : r.clockSteps) {
    const QString text = QStringLiteral("clock set");
    const double x = xOfMs(step) + 6 + fm.horizontalAdvance(text) / 2.0 + 4;
    if (x + fm.horizontalAdvance(text) / 2.0 < plot.right()) BoxedText(p, plot, x, text, c, c.plot);
  }

  if (o.hoverColumn >= 0 && o.hoverColumn < columns) {
    p.setPen(QPen(c.text, 1, Qt::DotLine));
    const int x = int(std::lround(xOfColumn(o.hoverColumn) + pxPerColumn / 2));
    p.drawLine(x, plot.top(), x, l.degradedStrip.bottom());
  }

  // Frames, the scale's labels and the clock labels, on the fixed background.
  p.setPen(c.grid.darker(o.colours.plot.lightness() < 128 ? 60 : 130));
  p.drawRect(plot.adjusted(0, 0, -1, -1));
  p.drawRect(l.lossStrip.adjusted(0, 0, -1, -1));
  p.drawRect(l.degradedStrip.adjusted(0, 0, -1, -1));
  p.setPen(c.text);
  for (const double t : ticks) {
    const int y = int(std::lround(scale.YOf(t, plot)));
    p.drawText(QRect(area.left(), y - fm.height() / 2, plot.left() - area.left() - 4, fm.height()),
               Qt::AlignRight | Qt::AlignVCenter, MsLabel(t));
  }
  p.drawText(
      QRect(area.left(), l.lossStrip.top(), plot.left() - area.left() - 4, l.lossStrip.height()),
      Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("loss"));
  p.drawText(QRect(area.left(), l.degradedStrip.top(), plot.left() - area.left() - 4,
                   l.degradedStrip.height()),
             Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("degraded"));
  for (const AxisLabel& label : labels) {
    const int x = int(std::lround(xOfMs(label.ms)));
    p.drawLine(x, l.axis.top(), x, l.axis.top() + 3);
    QString text = label.time;
    if (!label.date.isEmpty())
      text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + label.date;
    const int w = 120;
    QRect box(x - w / 2, l.axis.top() + 4, w, l.axis.height() - 4);
    p.drawText(box, Qt::AlignHCenter | Qt::AlignTop, text);
  }
  p.restore();
}

namespace {

constexpr int kPictureMargin = 8, kSwatchWidth = 22, kSwatchHeight = 12, kLegendGap = 18;

enum class LegendMark { Outage, Loss, NotRunning, Asleep, Degraded, Median, Spread, ClockStep };
const std::pair<LegendMark, const char*> kLegend[] = {
    {LegendMark::Outage, "outage"},
    {LegendMark::Loss, "loss"},
    {LegendMark::NotRunning, "not running"},
    {LegendMark::Asleep, "asleep"},
    {LegendMark::Degraded, "degraded"},
    {LegendMark::Median, "median round trip"},
    {LegendMark::Spread, "minimum to maximum"},
    {LegendMark::ClockStep, "clock set"},
};

QFont TitleFont() {
  QFont font = GraphFont();
  font.setPixelSize(13);
  font.setBold(true);
  return font;
}

// The legend's entries placed in rows within `width`, from (0, 0).
QList<QRect> LegendPlaces(int width, int* height) {
  const QFontMetrics fm(GraphFont());
  const int rowHeight = std::max(fm.height(), kSwatchHeight) + 4;
  QList<QRect> places;
  int x = 0, y = 0;
  for (const auto& [mark, name] : kLegend) {
    const int w = kSwatchWidth + 6 + fm.horizontalAdvance(QLatin1String(name));
    if (x > 0 && x + w > width) {
      x = 0;
      y += rowHeight;
    }
    places.append(QRect(x, y, w, rowHeight));
    x += w + kLegendGap;
  }
  *height = y + rowHeight;
  return places;
}

QRect TitleBounds(int width, const QString& title) {
  const QFontMetrics fm(TitleFont());
  return fm.boundingRect(QRect(0, 0, width, 10000), Qt::AlignLeft | Qt::TextWordWrap, title);
}

}  // namespace

QStringList GraphLegendNames() {
  QStringList names;
  for (const auto& entry : kLegend) names.append(QLatin1String(entry.second));
  return names;
}

GraphPictureLayout LayOutGraphPicture(const QSize& graphSize, const QString& title) {
  GraphPictureLayout l;
  const int inner = std::max(1, graphSize.width() - 2 * kPictureMargin);
  const int titleHeight = TitleBounds(inner, title).height();
  int legendHeight = 0;
  LegendPlaces(std::max(1, graphSize.width() - kLeft - kRight), &legendHeight);
  l.title = QRect(kPictureMargin, kPictureMargin, inner, titleHeight);
  l.graph = QRect(QPoint(0, l.title.bottom() + 1 + kPictureMargin / 2), graphSize);
  l.legend = QRect(kLeft, l.graph.bottom() + 1 + 2, std::max(1, graphSize.width() - kLeft - kRight),
                   legendHeight);
  l.size = QSize(graphSize.width(), l.legend.bottom() + 1 + kPictureMargin);
  return l;
}

void PaintGraphPicture(QPainter& p, const GraphPictureLayout& l, const QString& title,
                       const GraphReduction& r, const GraphPaintOptions& o) {
  const GraphColours& c = o.colours;
  p.save();
  p.fillRect(QRect(QPoint(0, 0), l.size), c.background);
  p.setPen(c.text);
  p.setFont(TitleFont());
  p.drawText(l.title, Qt::AlignLeft | Qt::TextWordWrap, title);
  p.restore();

  PaintGraph(p, l.graph, r, o);

  p.save();
  p.setFont(GraphFont());
  int height = 0;
  const QList<QRect> places = LegendPlaces(l.legend.width(), &height);
  for (qsizetype i = 0; i < places.size(); ++i) {
    const QRect place = places[i].translated(l.legend.topLeft());
    const QRect swatch(place.left(), place.center().y() - kSwatchHeight / 2, kSwatchWidth,
                       kSwatchHeight);
    p.setRenderHint(QPainter::Antialiasing, false);
    switch (kLegend[i].first) {
      case LegendMark::Outage:
        p.fillRect(swatch, c.outage);
        break;
      case LegendMark::Loss:
        p.fillRect(swatch, c.plot);
        p.fillRect(swatch.adjusted(0, kSwatchHeight / 3, 0, 0), c.loss);
        break;
      case LegendMark::NotRunning:
      case LegendMark::Asleep:
        // Both are hatched; the graph writes which on the band.
        p.fillRect(swatch, c.hatchBack);
        p.fillRect(swatch, QBrush(c.hatch, Qt::BDiagPattern));
        break;
      case LegendMark::Degraded:
        p.fillRect(swatch, c.degraded);
        p.fillRect(swatch, QBrush(c.degradedPattern, Qt::DiagCrossPattern));
        break;
      case LegendMark::Median: {
        p.fillRect(swatch, c.plot);
        p.setRenderHint(QPainter::Antialiasing, true);
        QPen pen(c.line, 1.6);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.drawLine(QPointF(swatch.left() + 2, swatch.center().y() + 2),
                   QPointF(swatch.right() - 2, swatch.center().y() - 2));
        break;
      }
      case LegendMark::Spread:
        p.fillRect(swatch, c.plot);
        p.fillRect(swatch.adjusted(kSwatchWidth / 3, 1, -kSwatchWidth / 3, -1), c.spread);
        break;
      case LegendMark::ClockStep:
        p.fillRect(swatch, c.plot);
        p.setPen(QPen(c.clockStep, 1, Qt::DashLine));
        p.drawLine(swatch.center().x(), swatch.top(), swatch.center().x(), swatch.bottom());
        break;
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(c.grid.darker(c.plot.lightness() < 128 ? 60 : 130));
    p.drawRect(swatch.adjusted(0, 0, -1, -1));
    p.setPen(c.text);
    p.drawText(
        QRect(swatch.right() + 7, place.top(), place.width() - kSwatchWidth - 6, place.height()),
        Qt::AlignLeft | Qt::AlignVCenter, QLatin1String(kLegend[i].second));
  }
  p.restore();
}

}  // namespace halvex
