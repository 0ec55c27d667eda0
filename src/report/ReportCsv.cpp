/*
 * Turns a finished report into CSV bytes in three shapes: a row per outage, per degraded spell, or
 * per day of each host. Fields are escaped one by one, and Row then only joins them, so a raw
 * string put into a row could break it. Hosts, addresses, causes and kinds go through
 * CsvTextField, the report's own values through CsvField. Headers and rows match by position
 * alone, so a new column must go into both at the same place.
 */
#include "report/ReportCsv.h"

#include "report/ReportWords.h"

namespace halvex {
namespace {

// A row of fields already written by CsvField or CsvTextField.
QString Row(const QStringList& fields) { return fields.join(u',') + QStringLiteral("\r\n"); }

// Numbers, times and words of the report's own: never a formula.
QStringList Values(const QStringList& values) {
  QStringList fields;
  for (const QString& value : values) fields.append(CsvField(value));
  return fields;
}

// Rounds to the nearest second, halves up: 1499 ms gives 1, 1500 ms gives 2.
QString Seconds(std::int64_t ms) { return QString::number((ms + 500) / 1000); }

// A lone dash, standing for no value, becomes an empty field, so a numeric column holds numbers or
// nothing.
QString Optional(const QString& text) { return text == u"-" ? QString() : text; }

QString Token(const OutageWhere& where) {
  return where.probed ? PathVerdictToken(where.verdict) : QString();
}

// where, then a hop's address, answered and probes, for the gateway and the
// provider's router; all empty when the path was not probed.
QStringList WhereFields(const OutageWhere& where) {
  // The result has seven fields in either case, one for the verdict and three per hop, because the
  // header names seven columns from "where" on.
  QStringList fields = Values({Token(where)});
  for (const HopTally* hop : {&where.gateway, &where.provider}) {
    if (!where.probed) {
      fields << QString() << QString() << QString();
      continue;
    }
    fields << CsvTextField(hop->address)
           << Values({QString::number(hop->answered), QString::number(hop->probes)});
  }
  return fields;
}

}  // namespace

// Quotes a value only when it holds a comma, a quote or a line break. Quotes inside are doubled
// before the outer pair is added, or that pair would be doubled too: a"b becomes "a""b".
QString CsvField(const QString& value) {
  if (!value.contains(u',') && !value.contains(u'"') && !value.contains(u'\n') &&
      !value.contains(u'\r'))
    return value;
  QString doubled = value;
  doubled.replace(u'"', QStringLiteral("\"\""));
  return u'"' + doubled + u'"';
}

// For text the report did not make up itself. A spreadsheet may run a field as a formula by its
// first character, so such a text gets an apostrophe in front and is then quoted: =1+1 becomes
// "'=1+1". A leading apostrophe gets another one, so a reader can strip exactly one to get the
// text back. The empty test must come first, since front() needs a character.
QString CsvTextField(const QString& value) {
  static const QString kFormulaStarts = QStringLiteral("=+-@\t\r'");
  if (value.isEmpty() || !kFormulaStarts.contains(value.front())) return CsvField(value);
  QString doubled = u'\'' + value;
  doubled.replace(u'"', QStringLiteral("\"\""));
  return u'"' + doubled + u'"';
}

// Without outages the result is the header row alone, so a script still finds the columns. The
// fixed part of a row fills eight columns and WhereFields the other seven.
QByteArray ReportCsvOutages(const Report& report) {
  QString csv = Row(
      Values({QStringLiteral("host"), QStringLiteral("address"), QStringLiteral("start"),
              QStringLiteral("end"), QStringLiteral("duration_s"), QStringLiteral("cause"),
              QStringLiteral("failed_echoes"), QStringLiteral("ongoing"), QStringLiteral("where"),
              QStringLiteral("gateway"), QStringLiteral("gateway_answered"),
              QStringLiteral("gateway_probes"), QStringLiteral("provider_hop"),
              QStringLiteral("provider_answered"), QStringLiteral("provider_probes")}));
  for (const HostReport& host : report.hosts)
    for (const ReportOutage& outage : host.outages)
      csv += Row(QStringList{CsvTextField(host.host), CsvTextField(outage.address)} +
                 Values({IsoTimeText(outage.startMs), IsoTimeText(outage.endMs),
                         Seconds(outage.DurationMs())}) +
                 QStringList{CsvTextField(outage.outage.statusText)} +
                 Values({QString::number(outage.outage.failed),
                         outage.ongoing ? QStringLiteral("yes") : QStringLiteral("no")}) +
                 WhereFields(outage.outage.where));
  return csv.toUtf8();
}

QByteArray ReportCsvDegraded(const Report& report) {
  QString csv =
      Row(Values({QStringLiteral("host"), QStringLiteral("address"), QStringLiteral("start"),
                  QStringLiteral("end"), QStringLiteral("duration_s"), QStringLiteral("kind"),
                  QStringLiteral("sent"), QStringLiteral("failed"), QStringLiteral("loss_pct"),
                  QStringLiteral("rtt_median_ms"), QStringLiteral("rtt_p95_ms"),
                  QStringLiteral("worst_loss_pct"), QStringLiteral("worst_rtt_median_ms"),
                  QStringLiteral("where")}));
  for (const HostReport& host : report.hosts)
    for (const ReportSpell& spell : host.spells) {
      const HistoryDegraded& s = spell.spell;
      // The loss figures are written with QString::number, which uses a decimal point in every
      // locale, so they never bring in a comma. Of the path only the verdict is given here, not
      // the hops.
      csv += Row(
          QStringList{CsvTextField(host.host), CsvTextField(spell.address)} +
          Values({IsoTimeText(s.beganMs), IsoTimeText(s.endedMs), Seconds(spell.DurationMs())}) +
          QStringList{CsvTextField(s.kind)} +
          Values({QString::number(s.sent), QString::number(s.failed),
                  QString::number(s.lossPct, 'f', 3), Optional(MillisecondsText(s.rttMedianUs)),
                  Optional(MillisecondsText(s.rttP95Us)), QString::number(s.worstLossPct, 'f', 3),
                  Optional(MillisecondsText(s.worstMedianUs)), Token(s.where)}));
    }
  return csv.toUtf8();
}

// Each host gets a row for every day in its list, also for days without an outage.
QByteArray ReportCsvDays(const Report& report) {
  QString csv = Row(
      // start and end come last, so the columns that scripts already read by
      // position keep their places.
      Values({QStringLiteral("host"), QStringLiteral("date"), QStringLiteral("length_s"),
              QStringLiteral("watched_s"), QStringLiteral("not_running_s"),
              QStringLiteral("asleep_s"), QStringLiteral("downtime_s"),
              QStringLiteral("availability_pct"), QStringLiteral("outages"),
              QStringLiteral("longest_s"), QStringLiteral("sent"), QStringLiteral("failed"),
              QStringLiteral("loss_pct"), QStringLiteral("rtt_median_ms"),
              QStringLiteral("rtt_p95_ms"), QStringLiteral("rtt_max_ms"), QStringLiteral("start"),
              QStringLiteral("end")}));
  for (const HostReport& host : report.hosts)
    for (const ReportDay& day : host.days)
      csv += Row(
          QStringList{CsvTextField(host.host)} +
          Values({day.window.date.toString(Qt::ISODate), Seconds(day.LengthMs()), Seconds(day.watchedMs),
                  Seconds(day.notRunningMs), Seconds(day.asleepMs), Seconds(day.downtimeMs),
                  Optional(PercentText(day.Availability())), QString::number(day.outages),
                  day.outages ? Seconds(day.longestMs) : QString(), QString::number(day.sent),
                  QString::number(day.failed),
                  day.LossPercent() ? QString::number(*day.LossPercent(), 'f', 3) : QString(),
                  Optional(MillisecondsText(day.roundTrips.medianUs)),
                  Optional(MillisecondsText(day.roundTrips.p95Us)),
                  Optional(MillisecondsText(day.roundTrips.maxUs)),
                  IsoTimeText(day.window.startMs), IsoTimeText(day.window.endMs)}));
  return csv.toUtf8();
}

}  // namespace halvex
