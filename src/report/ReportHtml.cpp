/*
 * Turns a finished report into one HTML page that needs no other file: the styles sit in the head,
 * and each picture is drawn in memory and embedded as base64 PNG. The page is a single string
 * appended to from top to bottom, so the order of the statements is the order on the page, and an
 * element opened by one statement is often closed by a later one. Figures and wording come from
 * the report and the shared text helpers; here they are escaped and laid out.
 */
#include "report/ReportHtml.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include "report/DayTimeline.h"
#include "report/ReportText.h"
#include "report/ReportWords.h"
#include "run/OutageWhereText.h"

namespace halvex {
namespace {

// Replaces angle brackets, ampersands and double quotes but not the apostrophe, so an attribute
// holding escaped text has to stand in double quotes.
QString Escaped(const QString& text) { return text.toHtmlEscaped(); }

QString PngUri(const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  // The buffer writes straight into the byte array, so the bytes can be encoded without closing it
  // first.
  image.save(&buffer, "PNG");
  return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// Calls the painting function once, with a ready painter and the rectangle of the whole image, and
// returns the result as a data URI for an img element.
template <typename Paint>
QString Picture(int width, int height, Paint paint) {
  QImage image(width, height, QImage::Format_RGB32);
  // A new QImage starts with undefined pixels, so whatever the painting function leaves untouched
  // would otherwise be noise.
  image.fill(Qt::white);
  QPainter painter(&image);
  QFont font(QStringLiteral("Liberation Sans"));
  // Set in pixels, not points, so the lettering keeps its proportion to the picture whatever the
  // screen's resolution.
  font.setPixelSize(11);
  painter.setFont(font);
  paint(painter, QRect(0, 0, width, height));
  painter.end();
  return PngUri(image);
}

struct Title {
  qsizetype column = -1;  // the cell that carries it; -1: none
  QString text;
};

// One table row. The cells are escaped here, so callers pass plain text: an ampersand escaped
// beforehand would show on the page as its entity. The tag is written as it is and must be th or
// td.
QString Cells(const QStringList& cells, const char* tag, const Title& title = {}) {
  QString row = QStringLiteral("<tr>");
  for (qsizetype i = 0; i < cells.size(); ++i) {
    const QString attribute =
        i == title.column ? QStringLiteral(" title=\"%1\"").arg(Escaped(title.text)) : QString();
    // The three values go in with one call, which substitutes them in a single pass; with chained
    // calls, a cell text containing %3 would itself be taken for a place marker.
    row += QStringLiteral("<%1%2>%3</%1>").arg(QLatin1String(tag), attribute, Escaped(cells[i]));
  }
  return row + QStringLiteral("</tr>\n");
}

}  // namespace

QByteArray ReportHtml(const Report& report) {
  const QString title = ReportTitle(report);
  // The one argument fills both the title element and the h1. The percent signs in the styles stay
  // as they are because no digit follows them.
  QString html = QStringLiteral(
                     "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n"
                     "<title>%1</title>\n<style>\n"
                     "body { font-family: 'Liberation Sans', Arial, sans-serif; margin: 2em; "
                     "color: #111; background: #fff; }\n"
                     "table { border-collapse: collapse; margin: 0.5em 0 1em; }\n"
                     "th, td { border: 1px solid #999; padding: 2px 6px; }\n"
                     "td { text-align: right; } td:first-child { text-align: left; }\n"
                     "table.outages td, table.runs td { text-align: left; }\n"
                     "table.spells td:nth-child(n+5):nth-child(-n+7) { text-align: right; }\n"
                     "tr.total td { font-weight: bold; }\n"
                     "figure { margin: 0.3em 0; } figcaption { font-size: 90%; }\n"
                     "img { display: block; max-width: 100%; }\n"
                     "</style>\n</head>\n<body>\n<h1>%1</h1>\n")
                     .arg(Escaped(title));
  html += QStringLiteral("<p>%1</p>\n").arg(Escaped(MadeText(report)));
  html += QStringLiteral("<h2>How this report counts</h2>\n<ul class=\"rules\">\n");
  for (const QString& rule : CountingRules(report))
    html += QStringLiteral("<li>%1</li>\n").arg(Escaped(rule));
  html += QStringLiteral("</ul>\n");

  // The key is the same for every host, so it is drawn once and its data URI repeated in each
  // section.
  const QString legend =
      Picture(720, 20, [](QPainter& painter, QRect rect) { DrawTimelineLegend(painter, rect); });
  for (const HostReport& host : report.hosts) {
    html += QStringLiteral("<section class=\"host\">\n<h2>%1 (%2)</h2>\n<p>Runs: %3</p>\n")
                .arg(Escaped(host.host), Escaped(HostAddresses(host).join(QStringLiteral(", "))),
                     Escaped(RunSettingsText(host)));
    html +=
        QStringLiteral("<table class=\"days\">\n<thead>\n") +
        Cells({QStringLiteral("Day"), QStringLiteral("Length"), QStringLiteral("Watched"),
               QStringLiteral("Not running"), QStringLiteral("Asleep"), QStringLiteral("Downtime"),
               QStringLiteral("Availability %"), QStringLiteral("Outages"),
               QStringLiteral("Longest"), QStringLiteral("Sent"), QStringLiteral("Failed"),
               QStringLiteral("Loss %"), QStringLiteral("RTT median ms"),
               QStringLiteral("RTT p95 ms"), QStringLiteral("RTT max ms")},
              "th") +
        QStringLiteral("</thead>\n<tbody>\n");
    for (const ReportDay& day : host.days)
      html += Cells(DayFigureCells(DayWindowText(day.window), day), "td");
    // Cell texts are escaped, so the only match for the replacement is the row's own opening tag.
    html += Cells(DayFigureCells(QStringLiteral("All days"), host.total), "td")
                .replace(QStringLiteral("<tr>"), QStringLiteral("<tr class=\"total\">"));
    html += QStringLiteral("</tbody>\n</table>\n");

    html += QStringLiteral(
                "<h3>Downtime by where the path broke, and degraded time</h3>\n"
                "<table class=\"split\">\n<thead>\n") +
            Cells(DaySplitHeadings(), "th") + QStringLiteral("</thead>\n<tbody>\n");
    for (const ReportDay& day : host.days)
      html += Cells(DaySplitCells(DayWindowText(day.window), day), "td");
    html += Cells(DaySplitCells(QStringLiteral("All days"), host.total), "td")
                .replace(QStringLiteral("<tr>"), QStringLiteral("<tr class=\"total\">"));
    html += QStringLiteral("</tbody>\n</table>\n");

    html += QStringLiteral(
                "<h3>Timeline</h3>\n<img class=\"legend\" alt=\"Key: watched, outage, "
                "degraded, Halvex not running, the computer asleep\" src=\"%1\"/>\n")
                .arg(legend);
    for (const ReportDay& day : host.days) {
      const QString picture = Picture(960, 40, [&](QPainter& painter, QRect rect) {
        DrawDayTimeline(painter, rect, host.span, day.window.startMs, day.window.endMs);
      });
      // Outages are counted on the day they began, downtime on the day it fell. An outage from
      // 23:50 to 00:10, watched throughout, gives the first day one outage and ten minutes, the
      // next day none and ten minutes. The chained calls fill the lowest marker left, so their
      // order matters.
      html +=
          QStringLiteral(
              "<figure class=\"day\"><figcaption>%1: %2 outage(s), downtime %3, "
              "degraded %4</figcaption><img alt=\"Timeline of %1\" src=\"%5\"/></figure>\n")
              .arg(Escaped(DayWindowText(day.window)))
              .arg(day.outages)
              .arg(ClockDurationText(day.downtimeMs), ClockDurationText(day.degradedMs), picture);
    }

    html += QStringLiteral("<h3>Outages: %1</h3>\n").arg(host.outages.size());
    if (!host.outages.isEmpty()) {
      html += QStringLiteral("<table class=\"outages\">\n<thead>\n") +
              Cells({QStringLiteral("Start"), QStringLiteral("End"), QStringLiteral("Duration"),
                     QStringLiteral("Failed echoes"), QStringLiteral("Where"),
                     QStringLiteral("Cause"), QStringLiteral("How it ended")},
                    "th") +
              QStringLiteral("</thead>\n<tbody>\n");
      QStringList notes;
      for (const ReportOutage& outage : host.outages) {
        // The verdict's sentence is also the Where cell's tooltip.
        const QString note = WhereNote(outage);
        // Column 4, counted from zero, is Where; a column added before it means changing this
        // number too.
        html += Cells(
            {LocalTimeText(outage.startMs), LocalTimeText(outage.endMs),
             ClockDurationText(outage.DurationMs()), QString::number(outage.outage.failed),
             WhereWords(outage.outage.where), outage.outage.statusText, OutageEndWords(outage)},
            "td", {4, PathVerdictSentence(outage.outage.where)});
        // Outages without a note are skipped, so the list below can be shorter than the table.
        if (!note.isEmpty()) notes.append(note);
      }
      html += QStringLiteral("</tbody>\n</table>\n");
      if (!notes.isEmpty()) {
        html +=
            QStringLiteral("<p>Where, with the figures it rests on:</p>\n<ul class=\"where\">\n");
        for (const QString& note : notes)
          html += QStringLiteral("<li>%1</li>\n").arg(Escaped(note));
        html += QStringLiteral("</ul>\n");
      }
    }

    html += QStringLiteral("<h3>Degraded spells: %1</h3>\n").arg(host.spells.size());
    if (!host.spells.isEmpty()) {
      html += QStringLiteral("<table class=\"spells\">\n<thead>\n") + Cells(SpellHeadings(), "th") +
              QStringLiteral("</thead>\n<tbody>\n");
      for (const ReportSpell& spell : host.spells) html += Cells(SpellCells(spell), "td");
      html += QStringLiteral("</tbody>\n</table>\n");
    }

    // The runs come from the host's span, which is not cut to the days, so their totals need not
    // match the table of days.
    html += QStringLiteral("<h3>Runs: %1</h3>\n<table class=\"runs\">\n<thead>\n")
                .arg(host.span.runs.size()) +
            Cells({QStringLiteral("Started"), QStringLiteral("Ended"), QStringLiteral("Sent"),
                   QStringLiteral("Answered"), QStringLiteral("Failed"), QStringLiteral("Address")},
                  "th") +
            QStringLiteral("</thead>\n<tbody>\n");
    for (const HistoryRun& run : host.span.runs)
      html += Cells({LocalTimeText(run.startedMs), RunEndText(run), QString::number(run.total),
                     QString::number(run.answered), QString::number(run.failed), run.address},
                    "td");
    html += QStringLiteral("</tbody>\n</table>\n</section>\n");
  }
  html += QStringLiteral("</body>\n</html>\n");
  // Must stay UTF-8, the charset the head declares.
  return html.toUtf8();
}

}  // namespace halvex
