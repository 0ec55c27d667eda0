#include "report/ReportCommandLine.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

namespace halvex {
namespace {

// A day, or a moment of one: "2026-03-28", "2026-03-28T14:00",
// "2026-03-28 14:00:30", and the same with a UTC offset ("+01:00", "Z") as
// the report writes its times. Without an offset a time is local.
struct Moment {
  QDate date;                      // as typed
  std::optional<std::int64_t> ms;  // when a time of day was given
};

std::optional<Moment> ReadMoment(const QString& text, QString* why) {
  static const QRegularExpression shape(QStringLiteral(
      "^(\\d{4}-\\d{2}-\\d{2})(?:[T ](\\d{2}):(\\d{2})(?::(\\d{2}))?(Z|[+-]\\d{2}:\\d{2})?)?$"));
  const QRegularExpressionMatch match = shape.match(text);
  if (!match.hasMatch()) return std::nullopt;
  Moment moment;
  moment.date = QDate::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd"));
  if (!moment.date.isValid()) return std::nullopt;
  if (match.captured(2).isEmpty()) return moment;
  const QTime time(match.captured(2).toInt(), match.captured(3).toInt(),
                   match.captured(4).isEmpty() ? 0 : match.captured(4).toInt());
  if (!time.isValid()) return std::nullopt;
  const QString offset = match.captured(5);
  if (offset.isEmpty()) {
    const QDateTime local(moment.date, time, Qt::LocalTime);
    // A time the clocks skipped (when summer time began) names no moment.
    if (!local.isValid() || local.date() != moment.date || local.time() != time) {
      *why = QStringLiteral("is no local time (the clocks skipped it)");
      return std::nullopt;
    }
    moment.ms = local.toMSecsSinceEpoch();
  } else {
    int seconds = 0;
    if (offset != u"Z") {
      const int hours = offset.mid(1, 2).toInt(), minutes = offset.mid(4, 2).toInt();
      if (hours > 14 || minutes > 59) return std::nullopt;
      seconds = (hours * 3600 + minutes * 60) * (offset.front() == u'-' ? -1 : 1);
    }
    moment.ms = QDateTime(moment.date, time, QTimeZone(seconds)).toMSecsSinceEpoch();
  }
  return moment;
}

QDate LocalDate(std::int64_t ms) {
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).date();
}

}  // namespace

QString ReportUsageText() {
  return QStringLiteral(
      "Usage: halvex --report [--host TEXT] [--since YYYY-MM-DD[THH:MM[:SS]]]\n"
      "                       [--until YYYY-MM-DD[THH:MM[:SS]]] [--days | --degraded]\n"
      "                       [--format text|csv|html|pdf] [--output FILE|-]\n");
}

ReportCommand ReadReportCommand(const QStringList& arguments, const QString& databasePath,
                                std::int64_t nowMs) {
  ReportCommand command;
  ReportRequest& request = command.request;
  request.databasePath = databasePath;
  request.nowMs = nowMs;
  const auto usage = [&](const QString& error) {
    command.exitStatus = 2;
    command.error = error;
    return command;
  };
  std::optional<Moment> since, until;
  bool outputToStandard = false;
  QString sinceText, untilText;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    QString name = arguments[i];
    std::optional<QString> value;
    // --name=value and --name value are the same.
    if (const qsizetype equals = name.indexOf(u'=');
        name.startsWith(QLatin1String("--")) && equals > 0) {
      value = name.mid(equals + 1);
      name.truncate(equals);
    }
    const bool takesValue = name == u"--host" || name == u"--since" || name == u"--until" ||
                            name == u"--format" || name == u"--output";
    if (takesValue && !value) {
      if (i + 1 >= arguments.size()) return usage(name + QStringLiteral(" needs a value"));
      value = arguments[++i];
    } else if (!takesValue && value) {
      return usage(QStringLiteral("unknown option: ") + arguments[i]);
    }
    if (name == u"--help") {
      command.help = true;
    } else if (name == u"--days") {
      request.csvDays = true;
    } else if (name == u"--degraded") {
      request.csvDegraded = true;
    } else if (name == u"--host") {
      if (value->isEmpty()) return usage(QStringLiteral("--host needs a host text"));
      request.host = *value;
    } else if (name == u"--since" || name == u"--until") {
      QString why;
      const std::optional<Moment> moment = ReadMoment(*value, &why);
      if (!why.isEmpty()) return usage(QStringLiteral("%1 %2 %3").arg(name, *value, why));
      if (!moment)
        return usage((value->size() > 10
                          ? QStringLiteral("not a date and time (YYYY-MM-DDTHH:MM[:SS]): %1 %2")
                          : QStringLiteral("not a date (YYYY-MM-DD): %1 %2"))
                         .arg(name, *value));
      (name == u"--since" ? since : until) = moment;
      (name == u"--since" ? sinceText : untilText) = *value;
    } else if (name == u"--format") {
      if (*value == u"text")
        request.format = ReportFormat::Text;
      else if (*value == u"csv")
        request.format = ReportFormat::Csv;
      else if (*value == u"html")
        request.format = ReportFormat::Html;
      else if (*value == u"pdf")
        request.format = ReportFormat::Pdf;
      else
        return usage(QStringLiteral("unknown format: ") + *value);
    } else if (name == u"--output") {
      if (value->isEmpty()) return usage(QStringLiteral("--output needs a file name"));
      // "-" is standard output, as for other Unix tools; "./-" is a file of that name.
      outputToStandard = *value == u"-";
      request.outputPath = outputToStandard ? QString() : *value;
    } else {
      return usage(QStringLiteral("unknown option: ") + arguments[i]);
    }
  }
  if (command.help) return command;
  // The spells have a CSV of their own; the other formats list them anyway.
  if (request.csvDegraded && request.csvDays)
    return usage(QStringLiteral("--days and --degraded cannot be used together"));
  if (request.csvDegraded && request.format != ReportFormat::Csv)
    return usage(QStringLiteral("--degraded needs --format csv"));
  // Only text goes to standard output unasked; the other formats go to a
  // file, or to standard output when it is named as "-".
  if (request.format != ReportFormat::Text && request.outputPath.isEmpty() && !outputToStandard)
    return usage(QStringLiteral("--format %1 needs --output FILE")
                     .arg(request.format == ReportFormat::Csv    ? QStringLiteral("csv")
                          : request.format == ReportFormat::Html ? QStringLiteral("html")
                                                                 : QStringLiteral("pdf")));
  // The last seven local days, today included, unless told otherwise. A
  // time of day cuts the days to the span from --since up to --until.
  const QDate today = LocalDate(nowMs);
  if (until && until->ms) {
    request.toMs = until->ms;
    request.until = LocalDate(*until->ms - 1);
  } else {
    request.until = until ? until->date : today;
  }
  if (since && since->ms) {
    request.fromMs = since->ms;
    request.since = LocalDate(*since->ms);
  } else {
    request.since = since ? since->date : request.until.addDays(-6);
  }
  const bool empty = request.since > request.until ||
                     (request.fromMs && request.toMs && *request.fromMs >= *request.toMs);
  if (empty) {
    command.exitStatus = 1;
    if (since && until && !since->ms && !until->ms)
      command.error = QStringLiteral("--since %1 is after --until %2").arg(sinceText, untilText);
    else
      command.error = QStringLiteral("--since %1 is not before --until %2")
                          .arg(since ? sinceText : request.since.toString(Qt::ISODate),
                               until ? untilText : request.until.toString(Qt::ISODate));
  }
  return command;
}

}  // namespace halvex
