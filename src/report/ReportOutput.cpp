#include "report/ReportOutput.h"

#include <QBuffer>
#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <cstdio>
#include <memory>

#include "platform/Clock.h"
#include "report/HistorySource.h"
#include "report/ReportCommandLine.h"
#include "report/ReportCsv.h"
#include "report/ReportHtml.h"
#include "report/ReportPdf.h"
#include "report/ReportText.h"

namespace halvex {
namespace {

// Qt's notes while the offscreen platform starts (no runtime folder, and the
// like) are nothing the report's reader needs: only its own lines go out.
void QuietStart(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtCriticalMsg || type == QtFatalMsg)
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

void Print(std::FILE* stream, const QByteArray& bytes) {
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
  std::fflush(stream);
}

}  // namespace

QByteArray RenderReport(const Report& report) {
  switch (report.request.format) {
    case ReportFormat::Text:
      return ReportText(report).toUtf8();
    case ReportFormat::Csv:
      if (report.request.csvDegraded) return ReportCsvDegraded(report);
      return report.request.csvDays ? ReportCsvDays(report) : ReportCsvOutages(report);
    case ReportFormat::Html:
      return ReportHtml(report);
    case ReportFormat::Pdf: {
      QByteArray pdf;
      QBuffer buffer(&pdf);
      buffer.open(QIODevice::WriteOnly);
      WriteReportPdf(report, buffer);
      return pdf;
    }
  }
  return {};
}

ReportWriteResult WriteReport(const ReportRequest& request) {
  ReportWriteResult result;
  const ReportBuild build = BuildReport(request);
  if (!build.report) {
    result.exitStatus = 1;
    result.error = build.error;
    return result;
  }
  const QByteArray bytes = RenderReport(*build.report);
  if (request.outputPath.isEmpty()) {
    result.standardOutput = bytes;
    return result;
  }
  // The old file stays whole until the new one is complete.
  // Unbuffered, so a full disk is seen at the write that met it, with its
  // reason, not lost in the close.
  QSaveFile file(request.outputPath);
  QString reason;
  const auto writeAll = [&] {
    // A short write is retried, so the next one says why it stopped.
    for (qsizetype written = 0; written < bytes.size();) {
      const qint64 now = file.write(bytes.constData() + written, bytes.size() - written);
      if (now <= 0) return false;
      written += now;
    }
    return true;
  };
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || !writeAll()) {
    reason = file.errorString();
    file.cancelWriting();
    file.commit();  // only removes the temporary file
  } else if (!file.commit()) {
    reason = file.errorString();
  }
  if (!reason.isNull()) {
    result.exitStatus = 1;
    result.error = QStringLiteral("Cannot write %1: %2").arg(request.outputPath, reason);
  }
  return result;
}

ReportRequest SpanReportRequest(const QString& databasePath, const QString& host,
                                std::int64_t fromMs, std::int64_t toMs, bool wholeDays,
                                ReportFormat format, const QString& outputPath) {
  ReportRequest request;
  request.databasePath = databasePath;
  request.host = host;
  request.since = QDateTime::fromMSecsSinceEpoch(fromMs, Qt::LocalTime).date();
  request.until = QDateTime::fromMSecsSinceEpoch(std::max(fromMs, toMs - 1), Qt::LocalTime).date();
  if (!wholeDays) {
    request.fromMs = fromMs;
    request.toMs = toMs;
  }
  request.format = format;
  request.outputPath = outputPath;
  // The graph's clock, which placed the span.
  request.nowMs = NowMs();
  return request;
}

int RunReportCommand(const QStringList& arguments) {
  const ReportCommand command =
      ReadReportCommand(arguments, DefaultHistoryPath(), QDateTime::currentMSecsSinceEpoch());
  if (command.help) {
    Print(stdout, ReportUsageText().toUtf8());
    return 0;
  }
  if (command.exitStatus == 2) {
    Print(stderr,
          (QStringLiteral("halvex: ") + command.error + u'\n' + ReportUsageText()).toUtf8());
    return 2;
  }
  if (command.exitStatus != 0) {
    Print(stderr, (QStringLiteral("halvex: ") + command.error + u'\n').toUtf8());
    return command.exitStatus;
  }
  // HTML and PDF paint pictures and text: a GUI application on the
  // offscreen platform, so no display is ever needed.
  std::unique_ptr<QGuiApplication> application;
  const bool paints =
      command.request.format == ReportFormat::Html || command.request.format == ReportFormat::Pdf;
  if (paints && !QCoreApplication::instance()) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "halvex";
    static char* argv[] = {name, nullptr};
    const QtMessageHandler previous = qInstallMessageHandler(QuietStart);
    application = std::make_unique<QGuiApplication>(argc, argv);
    qInstallMessageHandler(previous);
  }
  const ReportWriteResult result = WriteReport(command.request);
  if (result.exitStatus != 0) {
    Print(stderr, (QStringLiteral("halvex: ") + result.error + u'\n').toUtf8());
    return result.exitStatus;
  }
  Print(stdout, result.standardOutput);
  return 0;
}

}  // namespace halvex
