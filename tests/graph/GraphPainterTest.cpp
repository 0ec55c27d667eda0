// The drawing on a picture: the outage's band where its times fall, the
// sleep and the time between runs hatched and never red nor crossed by the
// line, and text that stays readable on light and dark colours.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "GraphFixture.h"
#include "graph/GraphBuckets.h"
#include "graph/GraphPainter.h"

namespace halvex::test {
namespace {

using F = GraphFixture;

struct Drawn {
  QImage image;
  GraphLayout layout;
  GraphReduction reduction;
  GraphColours colours;
  // The x of a time on the picture.
  double X(std::int64_t ms) const {
    return layout.plot.left() + reduction.view.XOf(ms) * layout.plot.width() / reduction.view.width;
  }
};

Drawn Draw(const GraphColours& colours, QSize size = QSize(1300, 420)) {
  Drawn d;
  d.image = QImage(size, QImage::Format_RGB32);
  d.layout = LayOutGraph(d.image.rect());
  d.reduction =
      ReduceSpan(F::Span(), {F::T(0), F::T(F::kRun2End), d.layout.plot.width()}, F::T(5000));
  d.colours = colours;
  QPainter p(&d.image);
  GraphPaintOptions o;
  o.colours = colours;
  o.zone = F::Utc();
  PaintGraph(p, d.image.rect(), d.reduction, o);
  return d;
}

bool Reddish(QRgb c) { return qRed(c) > qGreen(c) + 60 && qRed(c) > qBlue(c) + 60; }
bool Near(QRgb c, const QColor& want, int tolerance = 40) {
  return std::abs(qRed(c) - want.red()) + std::abs(qGreen(c) - want.green()) +
             std::abs(qBlue(c) - want.blue()) <=
         tolerance;
}

class GraphPainting : public ::testing::TestWithParam<bool> {
 protected:
  GraphColours Colours() const { return GetParam() ? DarkGraphColours() : LightGraphColours(); }
};

TEST_P(GraphPainting, TheOutageBandStandsFromFirstFailureToRecovery) {
  const Drawn d = Draw(Colours());
  const int y = d.layout.plot.top() + 2;
  int first = -1, last = -1;
  for (int x = d.layout.plot.left(); x <= d.layout.plot.right(); ++x)
    if (d.image.pixel(x, y) == d.colours.outage.rgb()) {
      if (first < 0) first = x;
      last = x;
    }
  ASSERT_GE(first, 0) << "no outage band";
  EXPECT_NEAR(first, d.X(F::T(F::kOutageFrom)), 1.0);
  EXPECT_NEAR(last + 1, d.X(F::T(F::kOutageTo)), 1.0);
  // The whole band is outage, top to bottom (but for the grid's lines).
  const int middle = int((d.X(F::T(F::kOutageFrom)) + d.X(F::T(F::kOutageTo))) / 2);
  int red = 0;
  for (int yy = d.layout.plot.top(); yy <= d.layout.plot.bottom(); ++yy)
    red += d.image.pixel(middle, yy) == d.colours.outage.rgb();
  EXPECT_GT(red, d.layout.plot.height() * 9 / 10);
  // And a red loss mark under each failed second.
  EXPECT_TRUE(Reddish(d.image.pixel(middle, d.layout.lossStrip.bottom() - 3)));
  EXPECT_FALSE(Reddish(d.image.pixel(int(d.X(F::T(60))), d.layout.lossStrip.bottom() - 3)));
}

TEST_P(GraphPainting, UnwatchedTimeIsHatchedNeverRedAndNeverCrossedByTheLine) {
  const Drawn d = Draw(Colours());
  for (const auto& [from, to] :
       {std::pair(F::kSleepFrom, F::kSleepTo), std::pair(F::kRun1End, F::kRun2Start)}) {
    int hatch = 0, back = 0, red = 0, line = 0;
    for (int x = int(d.X(F::T(from))) + 3; x < int(d.X(F::T(to))) - 3; ++x)
      for (int y = d.layout.plot.top(); y <= d.layout.lossStrip.bottom(); ++y) {
        const QRgb c = d.image.pixel(x, y);
        hatch += c == d.colours.hatch.rgb();
        back += c == d.colours.hatchBack.rgb();
        red += Reddish(c);
        line += Near(c, d.colours.line);
      }
    EXPECT_GT(hatch, 100) << from;
    EXPECT_GT(back, 100) << from;
    EXPECT_EQ(red, 0) << from;
    EXPECT_EQ(line, 0) << from;
  }
  // The line is there where the runs watched.
  int line = 0;
  for (int x = int(d.X(F::T(10))); x < int(d.X(F::T(100))); ++x)
    for (int y = d.layout.plot.top(); y <= d.layout.plot.bottom(); ++y)
      line += Near(d.image.pixel(x, y), d.colours.line);
  EXPECT_GT(line, 50);
}

TEST_P(GraphPainting, TextStandsOutFromWhatIsBehindIt) {
  const Drawn d = Draw(Colours());
  EXPECT_GE(ContrastRatio(d.colours.text, d.colours.background), 4.5);
  EXPECT_GE(ContrastRatio(d.colours.text, d.colours.plot), 4.5);
  // On the picture: the clock labels' strongest pixels against the background.
  double best = 0;
  const QRect axis = d.layout.axis.adjusted(0, 5, 0, 0);
  for (int x = axis.left(); x <= axis.right(); ++x)
    for (int y = axis.top(); y <= axis.bottom(); ++y)
      best = std::max(best, ContrastRatio(QColor(d.image.pixel(x, y)), d.colours.background));
  EXPECT_GE(best, 4.5);
  EXPECT_EQ(QColor(d.image.pixel(axis.right(), axis.bottom())), d.colours.background);
  // The "not running" label sits on a box of the plot's colour over the hatching.
  const int cx = int((d.X(F::T(F::kRun1End)) + d.X(F::T(F::kRun2Start))) / 2);
  double onBox = 0;
  for (int x = cx - 20; x < cx + 20; ++x)
    for (int y = d.layout.plot.top() + 4; y < d.layout.plot.top() + 18; ++y)
      onBox = std::max(onBox, ContrastRatio(QColor(d.image.pixel(x, y)), d.colours.plot));
  EXPECT_GE(onBox, 4.5);
}

// A 30 s outage, its loss marks and a lone failed echo stay at least three
// pixels wide however far the view is zoomed out.
TEST_P(GraphPainting, ShortOutagesAndLossStayThreePixelsWideAtAnyZoom) {
  struct Case {
    const char* name;
    std::int64_t spanS;
  };
  const Case cases[] = {{"Hour", 3600}, {"Day", 86400}, {"Week", 7 * 86400}, {"Year", 365 * 86400}};
  HistorySpan span = F::Span();
  // No clock step: its marker would stand on the marks at wide zooms.
  span.gaps.removeIf([](const HistoryGap& g) { return g.kind == QLatin1String("clock_step"); });
  // A lone failed echo in run 2.
  constexpr std::int64_t kLone = 1100;
  for (HistorySample& s : span.samples)
    if (s.startS == F::kStartS + kLone) s = F::Second(2, kLone, true);
  for (const Case& c : cases) {
    for (const std::int64_t at : {(F::kOutageFrom + F::kOutageTo) / 2, kLone}) {
      QImage image(QSize(1300, 420), QImage::Format_RGB32);
      const GraphLayout layout = LayOutGraph(image.rect());
      // The mark in the middle of the view, and the other one far from it.
      const GraphView view{F::T(at) - c.spanS * 500, F::T(at) + c.spanS * 500, layout.plot.width()};
      const GraphReduction r = ReduceSpan(span, view, F::T(at) + c.spanS * 1000);
      GraphPaintOptions o;
      o.colours = Colours();
      o.zone = F::Utc();
      QPainter p(&image);
      PaintGraph(p, image.rect(), r, o);
      p.end();
      const double x = layout.plot.left() + view.XOf(F::T(at));
      const auto widthAt = [&](int y, const auto& is) {
        int left = int(x), right = int(x);
        if (!is(image.pixel(left, y))) return 0;
        while (is(image.pixel(left - 1, y))) --left;
        while (is(image.pixel(right + 1, y))) ++right;
        return right - left + 1;
      };
      const std::string what = std::string(c.name) + (at == kLone ? " lone" : " outage");
      const int lossY = layout.lossStrip.bottom() - 1;
      const int loss = widthAt(lossY, [&](QRgb px) { return px == o.colours.loss.rgb(); });
      EXPECT_GE(loss, 3) << what;
      if (at == kLone) continue;
      const int band =
          widthAt(layout.plot.top() + 2, [&](QRgb px) { return px == o.colours.outage.rgb(); });
      EXPECT_GE(band, 3) << what;
      // A run of loss as wide as the outage grows no further.
      EXPECT_LE(loss, band + 1) << what;
      // Never wider than the outage, or three pixels, and a pixel of slack.
      EXPECT_LE(band,
                std::max(3.0, view.XOf(F::T(F::kOutageTo)) - view.XOf(F::T(F::kOutageFrom))) + 2)
          << what;
    }
  }
}

// A degraded spell: an amber band in its own strip under the loss marks,
// cross-hatched and with its kind written on it, so it reads without
// colour; never the outages' red nor the grey hatching of unwatched time.
TEST_P(GraphPainting, ADegradedSpellIsAnAmberPatternedBandUnderThePlot) {
  const Drawn d = Draw(Colours());
  const GraphColours& c = d.colours;
  for (const QColor& other : {c.outage, c.hatch, c.hatchBack, c.loss, c.plot, c.background})
    EXPECT_GT(std::abs(c.degraded.red() - other.red()) + std::abs(c.degraded.green() - other.green()) +
                  std::abs(c.degraded.blue() - other.blue()),
              90)
        << other.name().toStdString();
  EXPECT_GE(ContrastRatio(c.degradedText, c.degraded), 4.5);
  EXPECT_GE(ContrastRatio(c.degradedPattern, c.degraded), 2.0);

  const QRect strip = d.layout.degradedStrip;
  EXPECT_GT(strip.top(), d.layout.lossStrip.bottom());
  EXPECT_LT(strip.bottom(), d.layout.axis.top());
  const int y = strip.top() + 2;
  int first = -1, last = -1;
  for (int x = d.layout.plot.left(); x <= d.layout.plot.right(); ++x) {
    const QRgb px = d.image.pixel(x, y);
    if (px == c.degraded.rgb() || px == c.degradedPattern.rgb()) {
      if (first < 0) first = x;
      last = x;
    }
  }
  ASSERT_GE(first, 0) << "no degraded band";
  EXPECT_NEAR(first, d.X(F::T(F::kSpellFrom)), 1.0);
  EXPECT_NEAR(last + 1, d.X(F::T(F::kSpellTo)), 1.0);
  // Its pattern, its fill and its word's dark pixels all there; nothing
  // amber anywhere else in the strip.
  int fill = 0, pattern = 0, word = 0, elsewhere = 0;
  for (int x = d.layout.plot.left(); x <= d.layout.plot.right(); ++x)
    for (int yy = strip.top() + 1; yy < strip.bottom(); ++yy) {
      const QRgb px = d.image.pixel(x, yy);
      const bool inside = x >= first && x <= last;
      if (!inside) {
        elsewhere += px == c.degraded.rgb() || px == c.degradedPattern.rgb();
        continue;
      }
      fill += px == c.degraded.rgb();
      pattern += px == c.degradedPattern.rgb();
      word += ContrastRatio(QColor(px), c.degraded) >= 4.5 && px != c.degradedPattern.rgb();
    }
  EXPECT_GT(fill, 100);
  EXPECT_GT(pattern, 40);
  EXPECT_GT(word, 10);
  EXPECT_EQ(elsewhere, 0);
  // The plot above the spell has no band: the spell is not downtime.
  EXPECT_NE(d.image.pixel(int(d.X(F::T(950))), d.layout.plot.top() + 2), c.outage.rgb());
}

INSTANTIATE_TEST_SUITE_P(LightAndDark, GraphPainting, ::testing::Bool());

// The window keeps its picture and redraws only the live end each second:
// that must give the picture a whole drawing gives.
TEST(GraphPainting, ARedrawnEndEqualsAWholeDrawing) {
  struct Case {
    const char* name;
    std::int64_t fromS;  // seconds of run 2 from here on change...
    bool failed;         // ...to failed ones, or are taken away (not yet come)
  };
  const Case cases[] = {{"NewSecondsAnswered", F::kRun2End - 30, false},
                        {"NewSecondsFailed", F::kRun2End - 30, true},
                        {"ALongerStretch", F::kRun2End - 200, true}};
  for (const Case& c : cases) {
    QImage kept(QSize(1300, 420), QImage::Format_RGB32), whole = kept;
    const GraphLayout layout = LayOutGraph(kept.rect());
    const GraphView view{F::T(0), F::T(F::kRun2End), layout.plot.width()};
    HistorySpan before = F::Span(), after = F::Span();
    before.samples.removeIf(
        [&](const HistorySample& s) { return s.startS >= F::kStartS + c.fromS; });
    for (HistorySample& s : after.samples)
      if (s.startS >= F::kStartS + c.fromS && c.failed)
        s = F::Second(2, s.startS - F::kStartS, true);
    GraphReduction reduction = ReduceSpan(before, view, F::T(5000));
    GraphPaintOptions o;
    o.zone = F::Utc();
    {
      QPainter p(&kept);
      PaintGraph(p, kept.rect(), reduction, o);
    }
    const int first = view.ColumnOf(F::T(c.fromS));
    ReduceTail(reduction, after, F::T(5000), -1, first);
    ASSERT_EQ(ScaleFor(reduction, false).highMs,
              ScaleFor(ReduceSpan(before, view, F::T(5000)), false).highMs);
    {
      QPainter p(&kept);
      p.setClipRect(TailClip(kept.rect(), reduction, first));
      o.firstColumn = first;
      PaintGraph(p, kept.rect(), reduction, o);
    }
    {
      QPainter p(&whole);
      o.firstColumn = 0;
      PaintGraph(p, whole.rect(), ReduceSpan(after, view, F::T(5000)), o);
    }
    int differing = 0;
    for (int y = 0; y < kept.height(); ++y)
      for (int x = 0; x < kept.width(); ++x) differing += kept.pixel(x, y) != whole.pixel(x, y);
    EXPECT_EQ(differing, 0) << c.name;
    // And the end did change: the picture before it is not the same.
    QImage old(kept.size(), QImage::Format_RGB32);
    QPainter p(&old);
    PaintGraph(p, old.rect(), ReduceSpan(before, view, F::T(5000)), o);
    p.end();
    EXPECT_NE(old, whole) << c.name;
  }
}

TEST(GraphColours, FollowTheThemesLightness) {
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(40, 40, 40));
  QPalette light;
  light.setColor(QPalette::Window, QColor(240, 240, 240));
  EXPECT_EQ(GraphColoursFor(dark).plot, DarkGraphColours().plot);
  EXPECT_EQ(GraphColoursFor(light).plot, LightGraphColours().plot);
}

}  // namespace
}  // namespace halvex::test
