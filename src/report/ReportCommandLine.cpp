#include "report/ReportCommandLine.h"

#include <QDateTime>
#include <QRegularExpression>

namespace halvex {
namespace {

std::optional<QDate> ReadDate(const QString& text) {
  static const QRegularExpression shape(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
  if (!shape.match(text).hasMatch()) return std::nullopt;
  const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
  if (!date.isValid()) return std::nullopt;
  return date;
}

}  // namespace

QString ReportUsageText() {
  return QStringLiteral(
      "Usage: halvex --report [--host TEXT] [--since YYYY-MM-DD] [--until YYYY-MM-DD]\n"
      "                       [--format text|csv|html|pdf] [--days] [--output FILE]\n");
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
  std::optional<QDate> since, until;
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
    } else if (name == u"--host") {
      if (value->isEmpty()) return usage(QStringLiteral("--host needs a host text"));
      request.host = *value;
    } else if (name == u"--since" || name == u"--until") {
      const std::optional<QDate> date = ReadDate(*value);
      if (!date) return usage(QStringLiteral("not a date (YYYY-MM-DD): %1 %2").arg(name, *value));
      (name == u"--since" ? since : until) = date;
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
      request.outputPath = *value;
    } else {
      return usage(QStringLiteral("unknown option: ") + arguments[i]);
    }
  }
  if (command.help) return command;
  // Only text goes to standard output; the other formats are files.
  if (request.format != ReportFormat::Text && request.outputPath.isEmpty())
    return usage(QStringLiteral("--format %1 needs --output FILE")
                     .arg(request.format == ReportFormat::Csv    ? QStringLiteral("csv")
                          : request.format == ReportFormat::Html ? QStringLiteral("html")
                                                                 : QStringLiteral("pdf")));
  // The last seven local days, today included, unless told otherwise.
  const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs, Qt::LocalTime).date();
  request.until = until.value_or(today);
  request.since = since.value_or(request.until.addDays(-6));
  if (request.since > request.until) {
    command.exitStatus = 1;
    command.error =
        QStringLiteral("--since %1 is after --until %2")
            .arg(request.since.toString(Qt::ISODate), request.until.toString(Qt::ISODate));
  }
  return command;
}

}  // namespace halvex
