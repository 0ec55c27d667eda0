// Each form of one small report: text and CSV byte for byte against the
// files in expected/, the HTML parsed, the PDF's pages, fonts and text read
// back with poppler's tools.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include "BerlinHistory.h"
#include "report/Report.h"
#include "report/ReportOutput.h"

namespace halvex {
namespace {

const QString kShownPath = QStringLiteral("/home/user/.local/share/halvex/history.sqlite");

class ReportFormats : public ::testing::Test {
 protected:
  void SetUp() override {
    test::UseBerlinTime();
    ASSERT_TRUE(folder_.isValid());
    path_ = folder_.filePath(QStringLiteral("history.sqlite"));
    ASSERT_TRUE(test::MakeBerlinHistory(path_));
  }
  ReportRequest Request(ReportFormat format) const {
    ReportRequest request;
    request.databasePath = path_;
    request.since = QDate(2026, 3, 28);
    request.until = QDate(2026, 3, 30);
    request.nowMs = test::BerlinNow();
    request.format = format;
    return request;
  }
  // The report's bytes, made as if from the user's usual database path.
  QByteArray Render(ReportFormat format, bool csvDays = false) {
    ReportRequest request = Request(format);
    request.csvDays = csvDays;
    ReportBuild build = BuildReport(request);
    EXPECT_TRUE(build.report) << build.error.toStdString();
    if (!build.report) return {};
    build.report->request.databasePath = kShownPath;
    return RenderReport(*build.report);
  }
  void ExpectFile(const QByteArray& actual, const char* name) {
    QFile expected(QStringLiteral(HALVEX_REPORT_EXPECTED "/") + QLatin1String(name));
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly)) << name;
    const QByteArray wanted = expected.readAll();
    if (actual != wanted) {
      // Left beside the test for a diff.
      QFile out(QDir::current().filePath(QStringLiteral("actual-") + QLatin1String(name)));
      if (out.open(QIODevice::WriteOnly)) out.write(actual);
      ADD_FAILURE() << name << " differs; this run's output is in " << out.fileName().toStdString();
    }
  }
  QTemporaryDir folder_;
  QString path_;
};

TEST_F(ReportFormats, TextIsTheExpectedFile) {
  ExpectFile(Render(ReportFormat::Text), "berlin.txt");
}

TEST_F(ReportFormats, CsvIsTheExpectedFileOnePerOutageOrPerDay) {
  const QByteArray outages = Render(ReportFormat::Csv);
  ExpectFile(outages, "berlin.csv");
  ExpectFile(Render(ReportFormat::Csv, true), "berlin-days.csv");
  // RFC 4180: every line ends in CR LF; a field with a comma or a quote is quoted.
  EXPECT_EQ(outages.count("\r\n"), outages.count('\n'));
  EXPECT_TRUE(outages.contains("\"Request, \"\"timed\"\" out\"")) << outages.toStdString();
}

TEST_F(ReportFormats, HtmlIsOneWellFormedFileWithEveryPictureInside) {
  const QByteArray html = Render(ReportFormat::Html);
  QXmlStreamReader reader(html);
  int images = 0, dayRows = 0, ruleItems = 0, redDays = 0;
  bool inDays = false, inRules = false;
  QString text;
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.isCharacters()) text += reader.text();
    if (reader.isEndElement() && reader.name() == u"table") inDays = false;
    if (reader.isEndElement() && reader.name() == u"ul") inRules = false;
    if (!reader.isStartElement()) continue;
    const QXmlStreamAttributes attributes = reader.attributes();
    if (reader.name() == u"table") inDays = attributes.value(QStringLiteral("class")) == u"days";
    if (reader.name() == u"ul") inRules = attributes.value(QStringLiteral("class")) == u"rules";
    if (reader.name() == u"tr" && inDays) ++dayRows;
    if (reader.name() == u"li" && inRules) ++ruleItems;
    for (const QXmlStreamAttribute& attribute : attributes)
      if (attribute.name() == u"href" || attribute.name() == u"src")
        EXPECT_TRUE(attribute.value().startsWith(u"data:image/png;base64,"))
            << "fetches something: " << attribute.value().left(60).toString().toStdString();
    if (reader.name() == u"img") {
      ++images;
      const QString source = attributes.value(QStringLiteral("src")).toString();
      const QImage picture =
          QImage::fromData(QByteArray::fromBase64(source.section(u',', 1).toLatin1()), "PNG");
      ASSERT_FALSE(picture.isNull());
      if (attributes.value(QStringLiteral("alt")).startsWith(u"Timeline")) {
        bool red = false;
        for (int x = 0; x < picture.width() && !red; ++x)
          red = picture.pixelColor(x, 5) == QColor(0xd0, 0x10, 0x10);
        redDays += red;
      }
    }
  }
  EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString() << " at line "
                                  << reader.lineNumber();
  EXPECT_EQ(images, 1 + 3);       // the key, and one timeline per day
  EXPECT_EQ(redDays, 3);          // each of the three days has some downtime
  EXPECT_EQ(dayRows, 1 + 3 + 1);  // header, days, all days
  EXPECT_GE(ruleItems, 8);
  for (const char* part :
       {"How this report counts", "Europe/Berlin", "UTC+01:00", "UTC+02:00", "Sun 2026-03-29",
        "23:00:00", "2026-03-28 23:59:30+01:00", "still going on when the run stopped", "91.389"})
    EXPECT_TRUE(text.contains(QLatin1String(part))) << part;
}

QString Tool(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(60000) || process.exitCode() != 0) {
    ADD_FAILURE() << program.toStdString()
                  << " failed: " << process.readAllStandardError().toStdString();
    return {};
  }
  return QString::fromUtf8(process.readAllStandardOutput());
}

TEST_F(ReportFormats, PdfIsAPagePerHostWithItsFontsAndText) {
  // A second host beside the first.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(QFile::encodeName(path_).constData(), &db), SQLITE_OK);
  const QByteArray insert =
      QStringLiteral(
          "INSERT INTO runs (host, address, names_resolved, timeout_ms, interval_ms, "
          "payload_bytes, payload_kind, payload_byte, log_path, started_ms, "
          "stopped_ms, last_seen_ms, total, answered, failed) VALUES ('other.example', "
          "'198.51.100.4', 1, 2000, 500, 64, 'constant', 65, '', %1, %2, %2, 0, 0, 0)")
          .arg(test::Local("2026-03-29 12:00:00"))
          .arg(test::Local("2026-03-29 13:00:00"))
          .toUtf8();
  EXPECT_EQ(sqlite3_exec(db, insert.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  ReportRequest request = Request(ReportFormat::Pdf);
  request.outputPath = folder_.filePath(QStringLiteral("report.pdf"));
  const ReportWriteResult written = WriteReport(request);
  ASSERT_EQ(written.exitStatus, 0) << written.error.toStdString();

  const QString info = Tool(QStringLiteral("pdfinfo"), {request.outputPath});
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n"))))
      << info.toStdString();
  EXPECT_TRUE(
      info.contains(QRegularExpression(QStringLiteral("Page size:\\s+595(\\.\\d+)? x 842"))))
      << info.toStdString();
  // Every font in it embedded ("emb" column yes).
  const QStringList fonts = Tool(QStringLiteral("pdffonts"), {request.outputPath}).split(u'\n');
  int fontRows = 0;
  for (const QString& row : fonts.mid(2)) {
    if (row.trimmed().isEmpty()) continue;
    ++fontRows;
    const QStringList words = row.split(u' ', Qt::SkipEmptyParts);
    EXPECT_GE(words.size(), 5);
    if (words.size() >= 5) EXPECT_EQ(words[words.size() - 5], u"yes") << row.toStdString();
  }
  EXPECT_GE(fontRows, 1);

  const QString first =
      Tool(QStringLiteral("pdftotext"),
           {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
            QStringLiteral("-layout"), request.outputPath, QStringLiteral("-")});
  for (const char* part :
       {"How this report counts", "example.net (192.0.2.1, 192.0.2.7)", "Sun 2026-03-29",
        "2026-03-28 23:59:30+01:00", "Destination Host Unreachable", "91.389", "Timeline"})
    EXPECT_TRUE(first.contains(QLatin1String(part))) << part << "\n" << first.toStdString();
  const QString second = Tool(QStringLiteral("pdftotext"),
                              {QStringLiteral("-f"), QStringLiteral("2"), QStringLiteral("-l"),
                               QStringLiteral("2"), request.outputPath, QStringLiteral("-")});
  EXPECT_TRUE(second.contains(QLatin1String("other.example (198.51.100.4)")))
      << second.toStdString();
  EXPECT_TRUE(second.contains(QLatin1String("the constant byte 0x41")));
}

}  // namespace
}  // namespace halvex
