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
#include <algorithm>
#include <tuple>

#include "BerlinHistory.h"
#include "report/Report.h"
#include "report/ReportCsv.h"
#include "report/ReportOutput.h"

namespace halvex {
namespace {

// Render puts this in place of the temporary folder's path, which differs on each run, so the
// bytes compared with expected/ can't depend on it.
const QString kShownPath = QStringLiteral("/home/user/.local/share/halvex/history.sqlite");

// Each test gets its own temporary folder with a freshly made history, so a test may add a host to
// the file or delete and rewrite it without touching the others.
class ReportFormats : public ::testing::Test {
 protected:
  // The time zone is set before the history is made and before a test turns local times into
  // milliseconds. A fatal failure here keeps the test's body from running.
  void SetUp() override {
    test::UseBerlinTime();
    ASSERT_TRUE(folder_.isValid());
    path_ = folder_.filePath(QStringLiteral("history.sqlite"));
    ASSERT_TRUE(test::MakeBerlinHistory(path_));
  }
  // The three days surround 2026-03-29, when Berlin's clocks go from UTC+1 to UTC+2 and the day
  // has only 23 hours. The moment of the report is fixed too, so the output doesn't follow the
  // real clock. No host is set, and a test that writes a file must fill in outputPath itself.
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
    // The empty bytes let the caller go on to its own checks, after the failure has been recorded.
    if (!build.report) return {};
    // The path is swapped only after the build, which needs the real one to find the database.
    build.report->request.databasePath = kShownPath;
    return RenderReport(*build.report);
  }
  // Compares raw bytes: the file is opened without text translation, so a CR LF in it counts as
  // two bytes. A fatal failure in here leaves only this helper, and the calling test goes on.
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
  // The folder is deleted together with the fixture, which is why a differing output is saved in
  // the working directory instead.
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
  // The cause holds a comma and two quotes, so the whole field is quoted and each inner quote
  // doubled: "Request, ""timed"" out".
  EXPECT_TRUE(outages.contains("\"Request, \"\"timed\"\" out\"")) << outages.toStdString();
}

TEST_F(ReportFormats, HtmlIsOneWellFormedFileWithEveryPictureInside) {
  const QByteArray html = Render(ReportFormat::Html);
  // Reading the page as XML is stricter than a browser: an element left open or an unquoted
  // attribute is an error. An error also makes atEnd() true, so the loop stops on a broken page as
  // well.
  QXmlStreamReader reader(html);
  int images = 0, dayRows = 0, ruleItems = 0, redDays = 0;
  bool inDays = false, inRules = false;
  QString text;
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.isCharacters()) text += reader.text();
    // The end of a table or list clears its flag, and the start of one sets it only for the wanted
    // class, so rows of other tables aren't counted. The clearing must stay above the continue,
    // which end elements never get past.
    if (reader.isEndElement() && reader.name() == u"table") inDays = false;
    if (reader.isEndElement() && reader.name() == u"ul") inRules = false;
    if (!reader.isStartElement()) continue;
    const QXmlStreamAttributes attributes = reader.attributes();
    if (reader.name() == u"table") inDays = attributes.value(QStringLiteral("class")) == u"days";
    if (reader.name() == u"ul") inRules = attributes.value(QStringLiteral("class")) == u"rules";
    if (reader.name() == u"tr" && inDays) ++dayRows;
    if (reader.name() == u"li" && inRules) ++ruleItems;
    // This goes over every element, not only images, so a link or an outside style sheet would
    // fail as well.
    for (const QXmlStreamAttribute& attribute : attributes)
      if (attribute.name() == u"href" || attribute.name() == u"src")
        EXPECT_TRUE(attribute.value().startsWith(u"data:image/png;base64,"))
            << "fetches something: " << attribute.value().left(60).toString().toStdString();
    if (reader.name() == u"img") {
      ++images;
      const QString source = attributes.value(QStringLiteral("src")).toString();
      // Everything after the first comma of the data URL is the base64 text of the picture.
      const QImage picture =
          QImage::fromData(QByteArray::fromBase64(source.section(u',', 1).toLatin1()), "PNG");
      ASSERT_FALSE(picture.isNull());
      if (attributes.value(QStringLiteral("alt")).startsWith(u"Timeline")) {
        bool red = false;
        // Walks along the sixth pixel row from the left until it meets the exact downtime red. The
        // match has no tolerance, so a changed colour or bar position in the drawing has to be
        // changed here too.
        for (int x = 0; x < picture.width() && !red; ++x)
          red = picture.pixelColor(x, 5) == QColor(0xd0, 0x10, 0x10);
        // The flag adds 0 or 1, so a day counts once however many outages it has.
        redDays += red;
      }
    }
  }
  // Checked after the loop because a parse error ends it early, which would also leave the counts
  // below too low.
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

// A missing column is recorded as a failure and gives 0 instead of -1, so the caller can still
// index its row without going out of range.
qsizetype headerIndex(const QStringList& header, const char* name) {
  const qsizetype at = header.indexOf(QLatin1String(name));
  EXPECT_GE(at, 0) << name;
  return std::max<qsizetype>(at, 0);
}

// Runs a program to its end and returns what it printed. A program that isn't installed, takes
// longer than a minute or exits with an error fails the test instead of skipping it; the empty
// string returned then usually fails the caller's checks too.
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
  // %2 stands in two places, and arg() fills both, so the run was last seen when it stopped. The
  // payload byte 65 is 4 * 16 + 1, the 0x41 looked for on the second page.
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
  // The connection is closed before WriteReport reads the same file.
  sqlite3_close(db);

  ReportRequest request = Request(ReportFormat::Pdf);
  request.outputPath = folder_.filePath(QStringLiteral("report.pdf"));
  const ReportWriteResult written = WriteReport(request);
  ASSERT_EQ(written.exitStatus, 0) << written.error.toStdString();

  const QString info = Tool(QStringLiteral("pdfinfo"), {request.outputPath});
  // The line end in the pattern keeps 20 or more pages from passing as 2.
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n"))))
      << info.toStdString();
  // A4 upright in points: 210 mm / 25.4 * 72 is about 595.28, and 297 mm gives about 842.
  EXPECT_TRUE(
      info.contains(QRegularExpression(QStringLiteral("Page size:\\s+595(\\.\\d+)? x 842"))))
      << info.toStdString();
  // Every font in it embedded ("emb" column yes).
  const QStringList fonts = Tool(QStringLiteral("pdffonts"), {request.outputPath}).split(u'\n');
  int fontRows = 0;
  // The first two lines are the column titles and the dashes under them.
  for (const QString& row : fonts.mid(2)) {
    if (row.trimmed().isEmpty()) continue;
    ++fontRows;
    const QStringList words = row.split(u' ', Qt::SkipEmptyParts);
    EXPECT_GE(words.size(), 5);
    // Counted from the end, because a font's type can be several words, such as "CID TrueType".
    // The last five words are emb, sub, uni and the two numbers of the object ID, so in "yes yes
    // no 12 0" the first is emb.
    if (words.size() >= 5) EXPECT_EQ(words[words.size() - 5], u"yes") << row.toStdString();
  }
  // Without this, an empty font list would pass the loop above.
  EXPECT_GE(fontRows, 1);

  // -f and -l limit the text to the first page, and the final "-" sends it to standard output.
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

// The folder and name of the history file, in every form the report takes:
// the report goes to someone else, and the path shows the user's name and
// folders. It names the echo history by its schema version instead.
TEST_F(ReportFormats, NoFormNamesTheHistoryFilesPath) {
  const QString folder = QFileInfo(path_).absolutePath();
  const auto expectNoPath = [&](const QByteArray& bytes, const char* what) {
    EXPECT_FALSE(bytes.contains(folder.toUtf8())) << what;
    EXPECT_FALSE(bytes.contains("history.sqlite")) << what;
  };
  const QByteArray source = "from the echo history (schema version 1)";
  for (const auto& [format, days, what] :
       {std::tuple{ReportFormat::Text, false, "text"}, std::tuple{ReportFormat::Csv, false, "csv"},
        std::tuple{ReportFormat::Csv, true, "csv --days"},
        std::tuple{ReportFormat::Html, false, "html"}}) {
    // Render isn't used here: it would replace the very path this test looks for.
    ReportRequest request = Request(format);
    request.csvDays = days;
    const ReportBuild build = BuildReport(request);
    ASSERT_TRUE(build.report) << build.error.toStdString();
    const QByteArray bytes = RenderReport(*build.report);
    expectNoPath(bytes, what);
    if (format != ReportFormat::Csv) EXPECT_TRUE(bytes.contains(source)) << what;
  }
  ReportRequest request = Request(ReportFormat::Pdf);
  request.outputPath = folder_.filePath(QStringLiteral("report.pdf"));
  const ReportWriteResult written = WriteReport(request);
  ASSERT_EQ(written.exitStatus, 0) << written.error.toStdString();
  QFile pdf(request.outputPath);
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  expectNoPath(pdf.readAll(), "pdf");
  // Text in a PDF is usually compressed, so a search of the raw bytes can miss it; the extracted
  // text is searched as well. Line ends become spaces because the source sentence may wrap on the
  // page.
  const QByteArray text =
      Tool(QStringLiteral("pdftotext"), {request.outputPath, QStringLiteral("-")})
          .toUtf8()
          .replace('\n', ' ');
  expectNoPath(text, "pdf text");
  EXPECT_TRUE(text.contains(source)) << text.toStdString();
  expectNoPath(Tool(QStringLiteral("pdfinfo"), {request.outputPath}).toUtf8(), "pdf info");
}

// Host texts as a user may type them, each watched for a while with one
// outage; the last host's outage has a cause that begins with a minus.
bool MakeTypedHostsHistory(const QString& path, const QStringList& hosts) {
  // Each host is watched for 60 seconds and the next starts two minutes after it, so the runs
  // don't overlap. Returns false if the file can't be set up.
  test::ReportHistoryFixture db(path);
  if (!db.Ok()) return false;
  db.Begin();
  std::int64_t from = test::Local("2026-03-30 10:00:00");
  for (const QString& host : hosts) {
    test::ReportHistoryFixture::Run run;
    run.host = host;
    run.startedMs = from;
    run.stoppedMs = from + 60000;
    run.total = 60;
    run.answered = 50;
    run.failed = 10;
    const std::int64_t id = db.AddRun(run);
    // Milliseconds become seconds here. Seconds 20 to 30 are the same ten that the outage below
    // covers and that failed counts.
    db.AddSeconds(id, from / 1000, from / 1000 + 60, from / 1000 + 20, from / 1000 + 30);
    // The last host is recognized by its text, so the texts in the list must differ, or an earlier
    // equal one would get the special cause too.
    db.AddOutage(id, from + 20000, from + 30000, QStringLiteral("recovered"), 10, 11050,
                 host == hosts.last() ? QStringLiteral("-1 [ inet_addr: bad IP format ]")
                                      : QStringLiteral("Request Timed Out"));
    from += 120000;
  }
  db.Commit();
  return true;
}

// RFC 4180 read back: the rows' fields, quotes taken off.
QList<QStringList> ReadCsv(const QString& csv) {
  // Goes through the text one character at a time. Inside quotes, commas and line ends are part of
  // the field; outside them, a comma ends the field and CR LF ends the row. A row is added only at
  // its CR LF, so a last line without one is dropped.
  QList<QStringList> rows;
  QStringList row;
  QString field;
  bool quoted = false;
  for (qsizetype i = 0; i < csv.size(); ++i) {
    const QChar c = csv[i];
    if (quoted) {
      // Two quotes inside a quoted field stand for one, and the second is stepped over so that it
      // doesn't close the field: "a""b" is read as a"b.
      if (c == u'"' && i + 1 < csv.size() && csv[i + 1] == u'"') {
        field += u'"';
        ++i;
      } else if (c == u'"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == u'"') {
      quoted = true;
    } else if (c == u',') {
      row.append(field);
      field.clear();
    } else if (c == u'\r' && i + 1 < csv.size() && csv[i + 1] == u'\n') {
      row.append(field);
      field.clear();
      rows.append(row);
      row.clear();
      ++i;
    } else {
      // A CR or LF on its own lands here and becomes part of the field.
      field += c;
    }
  }
  return rows;
}

// A host text with a comma is one quoted field; one that begins like a
// formula (=, +, -, @, a tab, a carriage return) is a quoted text with a '
// before it, as OWASP advises, and one that begins with ' gets one more;
// number cells stay numbers. In both CSVs the report writes.
TEST_F(ReportFormats, CsvTextCellsAreNeverFormulasAndACommaIsQuoted) {
  struct Host {
    QString text;
    QByteArray written;  // the host's field as it starts a row
  };
  // Each expected field includes the comma after it, so a match covers the whole field and not
  // just its beginning.
  const Host hosts[] = {
      {QStringLiteral("a,b"), "\"a,b\","},
      {QStringLiteral("=HYPERLINK(\"http://x\")"), "\"'=HYPERLINK(\"\"http://x\"\")\","},
      {QStringLiteral("+41 22"), "\"'+41 22\","},
      {QStringLiteral("-2+3"), "\"'-2+3\","},
      {QStringLiteral("@SUM(A1)"), "\"'@SUM(A1)\","},
      {QStringLiteral("\t=1"), "\"'\t=1\","},
      {QStringLiteral("'quoted"), "\"''quoted\","},
      {QStringLiteral("plain.example"), "plain.example,"},
      {QStringLiteral("host-1"), "host-1,"},
  };
  QStringList texts;
  for (const Host& host : hosts) texts.append(host.text);
  // The history made by SetUp is removed so that the CSV holds only the typed hosts.
  QFile::remove(path_);
  ASSERT_TRUE(MakeTypedHostsHistory(path_, texts));
  ReportRequest request = Request(ReportFormat::Csv);
  // With one day and one outage for each host, both CSVs have the same number of rows: the header
  // and one per host.
  request.since = request.until = QDate(2026, 3, 30);
  for (const bool days : {false, true}) {
    request.csvDays = days;
    const ReportBuild build = BuildReport(request);
    ASSERT_TRUE(build.report) << build.error.toStdString();
    const QByteArray csv = RenderReport(*build.report);
    // Splitting at LF leaves the CR on each line, so adding "\n" below restores the CR LF that
    // ReadCsv needs to finish a row. This works only while no host text contains a line end.
    const QList<QByteArray> lines = csv.split('\n');
    const QList<QStringList> rows = ReadCsv(QString::fromUtf8(csv));
    ASSERT_EQ(rows.size(), 1 + std::size(hosts)) << csv.toStdString();
    for (const QStringList& row : rows)
      EXPECT_EQ(row.size(), rows[0].size()) << days << ": " << row.join(u'|').toStdString();
    // Rows are sorted by host text.
    for (const Host& host : hosts) {
      const std::string what = (days ? "days: " : "outages: ") + host.text.toStdString();
      const auto line = std::find_if(lines.begin(), lines.end(), [&](const QByteArray& l) {
        return l.startsWith(host.written);
      });
      ASSERT_NE(line, lines.end()) << what << "\n" << csv.toStdString();
      const QList<QStringList> fields = ReadCsv(QString::fromUtf8(*line + "\n"));
      ASSERT_EQ(fields.size(), 1);
      const QStringList& row = fields[0];
      // An opening quote followed by ' marks a guarded text. 'quoted is written as "''quoted", so
      // it is guarded and read back with two; "a,b" is quoted only for its comma and is read back
      // unchanged.
      const bool guarded = host.written.startsWith("\"'");
      EXPECT_EQ(row[0], guarded ? u'\'' + host.text : host.text) << what;
      // The numbers beside it are plain numbers, never quoted.
      if (days) {
        EXPECT_EQ(row[headerIndex(rows[0], "sent")], u"60") << what;
        // Of 60 echoes 10 failed, and 10 / 60 is 16.667 percent.
        EXPECT_TRUE(line->contains(",60,10,16.667,")) << what << ": " << line->toStdString();
      } else {
        EXPECT_EQ(row[headerIndex(rows[0], "duration_s")], u"10") << what;
        EXPECT_TRUE(line->contains(",10,")) << what;
      }
    }
    if (!days) {
      // A cause is a text cell too; the path's columns after it are empty
      // for an outage whose path was not probed.
      EXPECT_TRUE(csv.contains(",\"'-1 [ inet_addr: bad IP format ]\",10,no,,,,,,,\r\n"))
          << csv.toStdString();
    }
  }
  // The field functions themselves: a number keeps its minus.
  EXPECT_EQ(CsvField(QStringLiteral("-12.5")), QStringLiteral("-12.5"));
  // The same characters given as text do get the ' and the quotes, so the choice of function
  // decides it, not the content.
  EXPECT_EQ(CsvTextField(QStringLiteral("-12.5")), QStringLiteral("\"'-12.5\""));
  // The carriage return is tried here because none of the hosts above begins with one.
  EXPECT_EQ(CsvTextField(QStringLiteral("\r=1")), QStringLiteral("\"'\r=1\""));
  // An empty text has no first character to guard and stays an empty cell, without quotes.
  EXPECT_EQ(CsvTextField(QString()), QString());
}

}  // namespace
}  // namespace halvex
