/*
 * Lays the report out on A4 pages at 300 dots per inch. WriteReportPdf sets up the writer, starts
 * the painter, then goes through the hosts, and Flow keeps the one piece of shared state, the
 * height already used on the page. Text and table rows go through Flow, which breaks pages itself;
 * the legend and the day timelines are painted directly, so they ask Flow for room first, read its
 * position and then move it on by hand. The wording comes from the helpers shared with the text
 * report.
 */
#include "report/ReportPdf.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>

#include "report/DayTimeline.h"
#include "report/ReportText.h"
#include "report/ReportWords.h"

namespace halvex {
namespace {

// Dots per inch. It goes to the writer and into Mm(), so positions in millimetres and the page's
// own size agree only while both use it.
constexpr int kDpi = 300;
// Millimetres to dots, rounded to the nearest for lengths of zero or more: Mm(12) is 141.7 + 0.5,
// cut to 142.
int Mm(double mm) { return int(mm * kDpi / 25.4 + 0.5); }

// Sizes are in points, so the height in dots depends on the device; Flow measures against the
// painter's device for that reason.
QFont Font(double points, bool bold = false) {
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

// Writes down the page, starting a new one when the next piece does not fit.
class Flow {
 public:
  // The page size is read once here, so the writer's resolution and layout must be set before a
  // Flow is made. Both sizes are those inside the margins, where the painter's origin lies too.
  Flow(QPdfWriter& writer, QPainter& painter)
      : writer_(writer), painter_(painter), width_(writer.width()), bottom_(writer.height()) {}
  int Width() const { return width_; }
  int Y() const { return y_; }
  // Never breaks the page: a gap may take y_ past the bottom, and the next Need() then starts the
  // new page.
  void Skip(int height) { y_ += height; }
  void NewPage() {
    writer_.newPage();
    y_ = 0;
  }
  // Must come before a piece is drawn and before Y() is read for it, since it may set y_ back to
  // 0. With 100 dots in use of 110, a piece of 20 goes to the next page. At the top of a page it
  // does nothing, so a piece taller than a page does not leave an empty page before it.
  void Need(int height) {
    if (y_ > 0 && y_ + height > bottom_) NewPage();
  }
  // A heading kept on the page with the first rows under it.
  void Heading(const QString& text, const QFont& font) {
    // The 8 mm stand for the first rows below. Paragraph() asks again for its own height, which a
    // heading of one line then already has.
    Need(QFontMetrics(font, painter_.device()).height() + Mm(8));
    Paragraph(text, font);
  }
  // Text wrapped to the page's width.
  void Paragraph(const QString& text, const QFont& font, int indent = 0) {
    // The font has to be set before measuring, as boundingRect() uses the painter's current one.
    painter_.setFont(font);
    // A box for measuring only: it starts at 0 because just the height of the result is used, and
    // y_ may still change in Need().
    const QRect box(indent, 0, width_ - indent, bottom_);
    const QRect needed = painter_.boundingRect(box, Qt::TextWordWrap, text);
    Need(needed.height());
    painter_.drawText(QRect(indent, y_, width_ - indent, needed.height()), Qt::TextWordWrap, text);
    y_ += needed.height();
  }
  // One row of cells at the given left edges; numbers right-aligned in
  // their column when `right` says so. With `wrapFirst` the first cell
  // wraps onto more lines when it is wider than its column (a day cut to a
  // span names its start and end), and the other cells stand on its first.
  void Row(const QStringList& cells, const QList<int>& lefts, const QList<bool>& right,
           const QFont& font, bool wrapFirst = false) {
    // `lefts` and `right` need at least one entry per cell. `lefts` may hold one more, which then
    // ends the last column.
    painter_.setFont(font);
    const int line = QFontMetrics(font, painter_.device()).height();
    // A column ends 1.5 mm before the next left edge, and the last one at the page's edge. With
    // edges at 0 and 21 mm the first cell gets 248 - 18 = 230 dots.
    const auto columnWidth = [&](qsizetype i) {
      return (i + 1 < lefts.size() ? lefts[i + 1] - Mm(1.5) : width_) - lefts[i];
    };
    int height = line;
    if (wrapFirst && !cells.isEmpty())
      height = std::max(line, painter_
                                  .boundingRect(QRect(lefts[0], 0, columnWidth(0), bottom_),
                                                Qt::TextWordWrap, cells[0])
                                  .height());
    Need(height);
    for (qsizetype i = 0; i < cells.size(); ++i) {
      // Only the first cell gets the full height of the row. The others keep one line, so centring
      // them puts them beside the first line of a wrapped label, not halfway down it.
      const QRect box(lefts[i], y_, columnWidth(i), i == 0 ? height : line);
      if (i == 0 && wrapFirst)
        painter_.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, cells[i]);
      else
        painter_.drawText(box, (right[i] ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                          cells[i]);
    }
    y_ += height;
  }

 private:
  QPdfWriter& writer_;
  QPainter& painter_;
  int width_, bottom_;
  int y_ = 0;
};

// Each edge is converted from the page's left side, so rounding errors do not add up from column
// to column.
QList<int> Lefts(const QList<double>& millimetres) {
  QList<int> lefts;
  for (double mm : millimetres) lefts.append(Mm(mm));
  return lefts;
}

}  // namespace

bool WriteReportPdf(const Report& report, QIODevice& device) {
  // The painter is declared after the writer, so it is destroyed first, as it must be while it may
  // still be painting on it. `device` has to be open and outlive both.
  QPdfWriter writer(&device);
  writer.setResolution(kDpi);
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                   QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter));
  writer.setTitle(ReportTitle(report));
  writer.setCreator(QStringLiteral("Halvex"));
  QPainter painter;
  // Resolution, layout and title are set above because they have to be in place before painting
  // starts. This also opens the first page.
  if (!painter.begin(&writer)) return false;
  Flow flow(writer, painter);

  const QFont title = Font(14, true), heading = Font(10, true), body = Font(7.5), small = Font(6.5),
              smallBold = Font(6.5, true);
  // Left edges in millimetres, 15 of them for the 15 cells of DayFigureCells. The page is 186 mm
  // wide inside its margins, so the last column has 12 mm. An added cell needs an edge, a flag and
  // a heading too.
  const QList<double> dayColumns = {0,   21,  33,  45,  60,  71,  84, 96,
                                    107, 119, 131, 141, 151, 163, 174};
  const QList<bool> dayRight = {false, true, true, true, true, true, true, true,
                                true,  true, true, true, true, true, true};
  // begin() has already opened a page, so a new one is asked for only from the second host on.
  bool firstHost = true;
  for (const HostReport& host : report.hosts) {
    if (!firstHost) flow.NewPage();
    firstHost = false;
    // Every host's page carries the rules, so each page stands on its own.
    flow.Paragraph(ReportTitle(report), title);
    flow.Paragraph(MadeText(report), small);
    flow.Skip(Mm(2));
    flow.Paragraph(QStringLiteral("How this report counts"), heading);
    for (const QString& rule : CountingRules(report)) {
      flow.Paragraph(QStringLiteral("\u2022 ") + rule, small, Mm(1));
      flow.Skip(Mm(0.4));
    }
    flow.Skip(Mm(2));
    flow.Paragraph(
        QStringLiteral("%1 (%2)").arg(host.host, HostAddresses(host).join(QStringLiteral(", "))),
        Font(12, true));
    flow.Paragraph(QStringLiteral("Runs: ") + RunSettingsText(host), body);
    flow.Skip(Mm(1.5));

    const QList<int> lefts = Lefts(dayColumns);
    flow.Row({QStringLiteral("Day"), QStringLiteral("Length"), QStringLiteral("Watched"),
              QStringLiteral("Not running"), QStringLiteral("Asleep"), QStringLiteral("Downtime"),
              QStringLiteral("Avail. %"), QStringLiteral("Outages"), QStringLiteral("Longest"),
              QStringLiteral("Sent"), QStringLiteral("Failed"), QStringLiteral("Loss %"),
              QStringLiteral("RTT med."), QStringLiteral("p95"), QStringLiteral("max ms")},
             lefts, dayRight, smallBold);
    // The label may wrap here, because a day cut to a span has a label wider than its 19.5 mm.
    for (const ReportDay& day : host.days)
      flow.Row(DayFigureCells(DayWindowText(day.window), day), lefts, dayRight, small, true);
    flow.Row(DayFigureCells(QStringLiteral("All days"), host.total), lefts, dayRight, smallBold);
    flow.Paragraph(QStringLiteral("Times in hours:minutes:seconds; round trips in ms."), small);
    flow.Skip(Mm(2));

    flow.Heading(QStringLiteral("Downtime by where the path broke, and degraded time"), heading);
    // The last left edge only ends the Spells column.
    const QList<int> splitLefts = Lefts({0, 24, 42, 60, 78, 96, 114, 132, 146, 160});
    // Sized by the edges, so there is one flag more than there are cells; Row() goes by the cells
    // and does not read it. The edges are a fixed list, so a change in the number of downtime
    // parts has to be made there as well.
    QList<bool> splitRight(splitLefts.size(), true);
    splitRight[0] = false;
    flow.Row(DaySplitHeadings(), splitLefts, splitRight, smallBold);
    for (const ReportDay& day : host.days)
      flow.Row(DaySplitCells(DayWindowText(day.window), day), splitLefts, splitRight, small, true);
    flow.Row(DaySplitCells(QStringLiteral("All days"), host.total), splitLefts, splitRight,
             smallBold);
    flow.Skip(Mm(2));

    flow.Heading(QStringLiteral("Timeline"), heading);
    painter.setFont(small);
    // The legend is painted past Flow, so its room is made sure of before Y() is read in the next
    // line.
    flow.Need(Mm(4));
    DrawTimelineLegend(painter, QRect(0, flow.Y(), flow.Width(), Mm(3.5)));
    flow.Skip(Mm(5));
    for (const ReportDay& day : host.days) {
      // A day cut to a span names its start and end on lines of their own.
      painter.setFont(small);
      const QString label = DayWindowText(day.window);
      // Measured at the width it is drawn with, 20.5 mm, which leaves 1.5 mm before the band at 22
      // mm.
      const int labelHeight =
          painter.boundingRect(QRect(0, 0, Mm(20.5), Mm(40)), Qt::TextWordWrap, label).height();
      // A usual row is 8 mm, a 7 mm band and a 1 mm gap. A label 10 mm high asks for 10 mm and
      // moves the page on by 11.
      flow.Need(std::max(Mm(8), labelHeight));
      painter.drawText(QRect(0, flow.Y(), Mm(20.5), std::max(Mm(4), labelHeight)),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, label);
      DrawDayTimeline(painter, QRect(Mm(22), flow.Y(), flow.Width() - Mm(22), Mm(7)), host.span,
                      day.window.startMs, day.window.endMs);
      flow.Skip(std::max(Mm(8), labelHeight + Mm(1)));
    }
    flow.Skip(Mm(1.5));

    // The heading with its count stands even at 0; only the table is left out then.
    flow.Heading(QStringLiteral("Outages: %1").arg(host.outages.size()), heading);
    if (!host.outages.isEmpty()) {
      const QList<int> outageLefts = Lefts({0, 30, 60, 73, 86, 109, 142});
      const QList<bool> outageRight = {false, false, true, true, false, false, false};
      flow.Row({QStringLiteral("Start"), QStringLiteral("End"), QStringLiteral("Duration"),
                QStringLiteral("Failed"), QStringLiteral("Where"), QStringLiteral("Cause"),
                QStringLiteral("How it ended")},
               outageLefts, outageRight, smallBold);
      QStringList notes;
      for (const ReportOutage& outage : host.outages) {
        // The times come from the ReportOutage itself, since the record inside it may have no end.
        flow.Row(
            {LocalTimeText(outage.startMs), LocalTimeText(outage.endMs),
             ClockDurationText(outage.DurationMs()), QString::number(outage.outage.failed),
             WhereWords(outage.outage.where), outage.outage.statusText, OutageEndWords(outage)},
            outageLefts, outageRight, small);
        // Notes are too long for a cell, so they are gathered and follow the table. Each begins
        // with its outage's start time, which ties it to its row.
        if (const QString note = WhereNote(outage); !note.isEmpty()) notes.append(note);
      }
      if (!notes.isEmpty()) {
        flow.Skip(Mm(1));
        flow.Paragraph(QStringLiteral("Where, with the figures it rests on:"), small);
        for (const QString& note : notes)
          flow.Paragraph(QStringLiteral("\u2022 ") + note, small, Mm(1));
      }
    }
    flow.Skip(Mm(2));
    flow.Heading(QStringLiteral("Degraded spells: %1").arg(host.spells.size()), heading);
    if (!host.spells.isEmpty()) {
      const QList<int> spellLefts = Lefts({0, 32, 64, 78, 100, 112, 134, 154});
      const QList<bool> spellRight = {false, false, true, false, true, true, true, false};
      flow.Row(SpellHeadings(), spellLefts, spellRight, smallBold);
      for (const ReportSpell& spell : host.spells)
        flow.Row(SpellCells(spell), spellLefts, spellRight, small);
    }
    flow.Skip(Mm(2));
    flow.Heading(QStringLiteral("Runs: %1 (echoes of each whole run, as its log footer)")
                     .arg(host.span.runs.size()),
                 heading);
    const QList<int> runLefts = Lefts({0, 36, 110, 126, 142, 156});
    const QList<bool> runRight = {false, false, true, true, true, false};
    flow.Row({QStringLiteral("Started"), QStringLiteral("Ended"), QStringLiteral("Sent"),
              QStringLiteral("Answered"), QStringLiteral("Failed"), QStringLiteral("Address")},
             runLefts, runRight, smallBold);
    // These are the counts of the whole run. A run that reaches outside the report's days can
    // therefore show more echoes than the day rows add up to.
    for (const HistoryRun& run : host.span.runs)
      flow.Row({LocalTimeText(run.startedMs), RunEndText(run), QString::number(run.total),
                QString::number(run.answered), QString::number(run.failed), run.address},
               runLefts, runRight, small);
  }
  // Finishes the document, so the device holds a complete PDF only after this.
  return painter.end();
}

}  // namespace halvex
