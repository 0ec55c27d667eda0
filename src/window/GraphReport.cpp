#include "window/GraphReport.h"

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>

#include "platform/MessageBox.h"
#include "platform/SaveFileDialog.h"
#include "report/ReportOutput.h"
#include "store/HistoryReader.h"

namespace halvex {

std::optional<ReportFormat> ReportFormatOfPath(const QString& path) {
  const QString suffix = path.section(u'.', -1).toLower();
  if (!path.contains(u'.')) return std::nullopt;
  if (suffix == QLatin1String("txt")) return ReportFormat::Text;
  if (suffix == QLatin1String("csv")) return ReportFormat::Csv;
  if (suffix == QLatin1String("html") || suffix == QLatin1String("htm")) return ReportFormat::Html;
  if (suffix == QLatin1String("pdf")) return ReportFormat::Pdf;
  return std::nullopt;
}

void SaveGraphReport(QWidget* parent, const QString& host, std::int64_t fromMs,
                     std::int64_t toMs, bool wholeDays) {
  const QString day = QDateTime::fromMSecsSinceEpoch(toMs).toString(QStringLiteral("yyyy-MM-dd"));
  QString name = QStringLiteral("halvex-report-") + host + u'-' + day;
  name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
  QString path = AskSaveFileName(
      parent, QStringLiteral("Save report"), QDir::home().filePath(name + QStringLiteral(".pdf")),
      QStringLiteral("PDF (*.pdf);;HTML (*.html);;Text (*.txt);;CSV (*.csv)"));
  if (path.isEmpty()) return;
  std::optional<ReportFormat> format = ReportFormatOfPath(path);
  if (!format) {
    // A name without a known ending gets the PDF's.
    path += QStringLiteral(".pdf");
    format = ReportFormat::Pdf;
  }
  const ReportWriteResult written = WriteReport(
      SpanReportRequest(DefaultHistoryPath(), host, fromMs, toMs, wholeDays, *format, path));
  if (written.exitStatus != 0)
    ShowMessage(QStringLiteral("The report could not be saved: ") + written.error,
                MessageIcon::Exclamation);
}

}  // namespace halvex
