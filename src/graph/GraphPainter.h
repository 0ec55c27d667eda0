#pragma once
// Draws a reduced history onto any painter: the window, a PNG and the
// report's pictures use this one drawing. The graph paints its own fixed
// background, so its text keeps its contrast under any theme.

#include <QColor>
#include <QPalette>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QTimeZone>

#include "graph/GraphBuckets.h"
#include "widgets/Contrast.h"

class QPainter;

namespace halvex {

struct GraphColours {
  QColor background;  // around the plot, behind the axis texts
  QColor plot;
  QColor text;
  QColor grid;
  QColor spread;  // minimum to maximum round trip
  QColor line;    // the median
  QColor loss;
  QColor outage;
  QColor hatch, hatchBack;  // times not watched
  QColor clockStep;
  // Degraded spells: an amber band with a cross-hatch of a darker amber,
  // so it tells itself from the outages' red and the grey hatching in any
  // theme and without colour.
  QColor degraded, degradedPattern;
  QColor degradedText;  // the kind written on the band
};

GraphColours LightGraphColours();
GraphColours DarkGraphColours();
// Dark colours under a dark theme, light ones otherwise.
GraphColours GraphColoursFor(const QPalette& palette);

// Where the parts of the graph go within the rectangle it is given.
struct GraphLayout {
  QRect plot;       // the round trips; its width is the number of columns
  QRect lossStrip;  // the red loss marks under it
  QRect degradedStrip;  // the amber bands of degraded spells under that
  QRect axis;       // the clock labels
};
GraphLayout LayOutGraph(const QRect& area);

struct GraphPaintOptions {
  bool logScale = false;
  GraphColours colours = LightGraphColours();
  QTimeZone zone = QTimeZone::systemTimeZone();
  int hoverColumn = -1;  // a thin mark under the pointer; -1 for none
  // The columns drawn, from this one on: a caller that redraws only the live
  // end clips the painter to them (TailClip) and keeps the rest.
  int firstColumn = 0;
};

// The round-trip scale of the reduction, in milliseconds: the top of the
// plot (and, on the log scale, its bottom).
struct GraphScale {
  double lowMs = 0, highMs = 1;
  bool log = false;
  double YOf(double ms, const QRect& plot) const;
};
GraphScale ScaleFor(const GraphReduction& reduction, bool logScale);

// Draws `reduction` in `area`. Its view's width should be LayOutGraph's
// plot width for that area; another width is stretched to fit.
void PaintGraph(QPainter& painter, const QRect& area, const GraphReduction& reduction,
                const GraphPaintOptions& options);

// A saved picture: a title over the graph (PictureTitle) and a legend of
// its marks under it, so the picture speaks for itself when sent on.
struct GraphPictureLayout {
  QSize size;    // the whole picture
  QRect title;   // over the graph
  QRect graph;   // the graph itself, as large as it was asked for
  QRect legend;  // under it
};
GraphPictureLayout LayOutGraphPicture(const QSize& graphSize, const QString& title);
// The legend's entries in order: "outage", "loss", "not running", "asleep",
// "degraded", then the other marks.
QStringList GraphLegendNames();
// Draws the picture laid out by LayOutGraphPicture; the reduction's width
// should be the plot's within `layout.graph`.
void PaintGraphPicture(QPainter& painter, const GraphPictureLayout& layout, const QString& title,
                       const GraphReduction& reduction, const GraphPaintOptions& options);

// What a redraw of the columns from `firstColumn` on may change: from the
// column the median's line comes from (the last one before with a round
// trip) to the right edge, over the plot, the loss and the degraded strips.
QRect TailClip(const QRect& area, const GraphReduction& reduction, int firstColumn);

}  // namespace halvex
