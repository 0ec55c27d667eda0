/*
 * Builds the report as one string, meant for a fixed-width font. ReportText writes the title and
 * the counting rules, then for each host its settings and its tables. A TextTable collects rows
 * first and is laid out in one go by Render, because column widths are known only once the last
 * row is in; prose goes through WrapWords at 78 characters, while table lines are never wrapped.
 * WrapWords and HostAddresses are also open to other code, and the PDF report uses the latter.
 */
#include "report/ReportText.h"

#include <algorithm>

#include "report/ReportWords.h"

namespace halvex {
namespace {

// Columns padded to their widest cell, numbers to the right.
class TextTable {
 public:
  // The headers fix the number of columns: `rightAligned` needs a flag for each, and no row may
  // have more cells than there are headers. A shorter row leaves its last columns blank.
  TextTable(QStringList headers, QList<bool> rightAligned)
      : headers_(std::move(headers)), right_(std::move(rightAligned)) {}
  void Add(QStringList row) { rows_.append(std::move(row)); }
  // Changes nothing in the table. Without rows it still gives the header line.
  QString Render(const QString& indent) const {
    // Widths start from the headers, so a column is never narrower than its heading. They count
    // characters, not the bytes of the later UTF-8.
    QList<qsizetype> widths;
    for (const QString& header : headers_) widths.append(header.size());
    for (const QStringList& row : rows_)
      for (qsizetype i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    QString text;
    const auto line = [&](const QStringList& cells) {
      QString out = indent;
      // With "All days" and "86400" as the widest cells, the header row is "Day" padded to 8, two
      // spaces, and " Sent". Blanks at the end, as from an empty last cell, are cut before the
      // line is added.
      for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i) out += QStringLiteral("  ");
        out += right_[i] ? cells[i].rightJustified(widths[i]) : cells[i].leftJustified(widths[i]);
      }
      while (out.endsWith(u' ')) out.chop(1);
      text += out + QChar(u'\n');
    };
    line(headers_);
    for (const QStringList& row : rows_) line(row);
    return text;
  }

 private:
  QStringList headers_;
  QList<bool> right_;
  QList<QStringList> rows_;
};

// The first nine figures of DayFigureCells. The text report shares them out over two tables to
// keep its lines shorter. Longest is "-" on a day on which no outage began, even if one from the
// day before still ran into it.
QStringList TimeCells(const QString& label, const ReportDay& day) {
  return {label,
          ClockDurationText(day.LengthMs()),
          ClockDurationText(day.watchedMs),
          ClockDurationText(day.notRunningMs),
          ClockDurationText(day.asleepMs),
          ClockDurationText(day.downtimeMs),
          PercentText(day.Availability()),
          QString::number(day.outages),
          day.outages ? ClockDurationText(day.longestMs) : QStringLiteral("-")};
}

// LossPercent() is a percentage already, so it is not passed through PercentText, which multiplies
// by 100. It may have no value, and then gives "-".
QStringList EchoCells(const QString& label, const ReportDay& day) {
  return {label,
          QString::number(day.sent),
          QString::number(day.failed),
          day.LossPercent() ? QString::number(*day.LossPercent(), 'f', 3) : QStringLiteral("-"),
          MillisecondsText(day.roundTrips.medianUs),
          MillisecondsText(day.roundTrips.p95Us),
          MillisecondsText(day.roundTrips.maxUs)};
}

}  // namespace

// Fills each line as far as it goes, prefix included. "one two three" at width 10 with "- " and
// two spaces gives "- one two" (9), then "  three", as a third word would make 15. A word too long
// for a line is kept whole on a line of its own.
QStringList WrapWords(const QString& text, int width, const QString& first, const QString& rest) {
  QStringList lines;
  QString line = first;
  // True while the line holds nothing but its prefix. It keeps a space from being put before the
  // first word, and a bare prefix from being sent out ahead of a very long one.
  bool empty = true;
  // Runs of spaces count as one; a line break in the text is not a place to split.
  for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
    if (!empty && line.size() + 1 + word.size() > width) {
      lines.append(line);
      line = rest;
      empty = true;
    }
    if (!empty) line += u' ';
    line += word;
    empty = false;
  }
  // Added in any case, so even an empty text gives one line, the `first` prefix.
  lines.append(line);
  return lines;
}

// Runs without an address are passed over, so the list may be empty.
QStringList HostAddresses(const HostReport& host) {
  QStringList addresses;
  for (const HistoryRun& run : host.span.runs)
    if (!run.address.isEmpty() && !addresses.contains(run.address)) addresses.append(run.address);
  return addresses;
}

QString ReportText(const Report& report) {
  QString text;
  text += ReportTitle(report) + QChar(u'\n');
  text += MadeText(report) + QStringLiteral("\n\n");
  text += QStringLiteral("How this report counts\n");
  for (const QString& rule : CountingRules(report))
    text += WrapWords(rule, 78, QStringLiteral("- "), QStringLiteral("  ")).join(u'\n') + u'\n';

  for (const HostReport& host : report.hosts) {
    // Both values go in with one arg() call, so a percent sign in the host's name is not taken for
    // a place marker.
    text += QStringLiteral("\n== %1 (%2) ==\n")
                .arg(host.host, HostAddresses(host).join(QStringLiteral(", ")));
    text += WrapWords(QStringLiteral("Runs: ") + RunSettingsText(host), 78, QString(),
                      QStringLiteral("  "))
                .join(u'\n') +
            u'\n';

    TextTable times(
        {QStringLiteral("Day"), QStringLiteral("Length"), QStringLiteral("Watched"),
         QStringLiteral("Not running"), QStringLiteral("Asleep"), QStringLiteral("Downtime"),
         QStringLiteral("Availability %"), QStringLiteral("Outages"), QStringLiteral("Longest")},
        {false, true, true, true, true, true, true, true, true});
    TextTable echoes({QStringLiteral("Day"), QStringLiteral("Sent"), QStringLiteral("Failed"),
                      QStringLiteral("Loss %"), QStringLiteral("RTT median ms"),
                      QStringLiteral("RTT p95 ms"), QStringLiteral("RTT max ms")},
                     {false, true, true, true, true, true, true});
    // One pass fills both tables, so their rows name the same days in the same order.
    for (const ReportDay& day : host.days) {
      times.Add(TimeCells(DayWindowText(day.window), day));
      echoes.Add(EchoCells(DayWindowText(day.window), day));
    }
    times.Add(TimeCells(QStringLiteral("All days"), host.total));
    echoes.Add(EchoCells(QStringLiteral("All days"), host.total));
    text += QStringLiteral("\nTime per day (hours:minutes:seconds)\n") + times.Render(QString());
    text += QStringLiteral("\nEchoes and round trips per day\n") + echoes.Render(QString());
    // Counted from the headings, so the table follows when the downtime parts change. Only the
    // day's label is left-aligned.
    QList<bool> splitRight(DaySplitHeadings().size(), true);
    splitRight[0] = false;
    TextTable split(DaySplitHeadings(), splitRight);
    for (const ReportDay& day : host.days) split.Add(DaySplitCells(DayWindowText(day.window), day));
    split.Add(DaySplitCells(QStringLiteral("All days"), host.total));
    text += QStringLiteral(
                "\nDowntime by where the path broke, and degraded time (hours:minutes:seconds)\n") +
            split.Render(QString());

    text += QStringLiteral("\nOutages: %1\n").arg(host.outages.size());
    if (!host.outages.isEmpty()) {
      TextTable outages({QStringLiteral("Start"), QStringLiteral("End"), QStringLiteral("Duration"),
                         QStringLiteral("Failed"), QStringLiteral("Where"), QStringLiteral("Cause"),
                         QStringLiteral("Note")},
                        {false, false, true, true, false, false, false});
      QStringList notes;
      for (const ReportOutage& outage : host.outages) {
        // The Note stays empty for an outage that ended with an answer, the usual end, and its
        // padding is then cut by Render.
        outages.Add({LocalTimeText(outage.startMs), LocalTimeText(outage.endMs),
                     ClockDurationText(outage.DurationMs()), QString::number(outage.outage.failed),
                     WhereWords(outage.outage.where), outage.outage.statusText,
                     outage.outage.endKind == u"recovered" ? QString() : OutageEndWords(outage)});
        if (const QString note = WhereNote(outage); !note.isEmpty()) notes.append(note);
      }
      text += outages.Render(QStringLiteral("  "));
      if (!notes.isEmpty()) {
        text += QStringLiteral("  Where, with the figures it rests on:\n");
        for (const QString& note : notes)
          text += WrapWords(note, 78, QStringLiteral("  - "), QStringLiteral("    ")).join(u'\n') +
                  u'\n';
      }
    }

    text += QStringLiteral("\nDegraded spells: %1\n").arg(host.spells.size());
    if (!host.spells.isEmpty()) {
      TextTable spells(SpellHeadings(), {false, false, true, false, true, true, true, false});
      for (const ReportSpell& spell : host.spells) spells.Add(SpellCells(spell));
      text += spells.Render(QStringLiteral("  "));
    }

    text += QStringLiteral("\nRuns: %1 (echoes of each whole run, as its log footer)\n")
                .arg(host.span.runs.size());
    // Unlike outages and spells, this table is written even when it is empty, as its headings
    // alone.
    TextTable runs(
        {QStringLiteral("Started"), QStringLiteral("Ended"), QStringLiteral("Sent"),
         QStringLiteral("Answered"), QStringLiteral("Failed"), QStringLiteral("Address")},
        {false, false, true, true, true, false});
    // For a run without a recorded stop, stoppedMs is when it was last heard of, so the time is
    // marked as such.
    for (const HistoryRun& run : host.span.runs)
      runs.Add({LocalTimeText(run.startedMs),
                LocalTimeText(run.stoppedMs) +
                    (run.stopRecorded ? QString() : QStringLiteral(" (no stop: last heard of)")),
                QString::number(run.total), QString::number(run.answered),
                QString::number(run.failed), run.address});
    text += runs.Render(QStringLiteral("  "));
  }
  return text;
}

}  // namespace halvex
