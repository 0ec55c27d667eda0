// A report of a span shorter than the days it touches (the graph's visible
// span, or --since/--until with a time of day): its start and end at the
// top and in every day row of every form, and timelines whose clock marks
// fit the span, not a whole day's hours on ten minutes.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "BerlinHistory.h"
#include "report/DayTimeline.h"
#include "report/Report.h"
#include "report/ReportOutput.h"

namespace halvex {
namespace {

using test::Local;

// A row of the text's time table: its label, then (after the padding) its
// length.
bool HasDayRow(const QByteArray& text, const char* label, const char* length) {
  return QString::fromUtf8(text).contains(
      QRegularExpression(QStringLiteral("\n%1 +%2  ")
                             .arg(QRegularExpression::escape(QLatin1String(label)),
                                  QRegularExpression::escape(QLatin1String(length)))));
}

class ReportSpan : public ::testing::Test {
 protected:
  void SetUp() override {
    test::UseBerlinTime();
    ASSERT_TRUE(folder_.isValid());
    path_ = folder_.filePath(QStringLiteral("history.sqlite"));
    ASSERT_TRUE(test::MakeBerlinHistory(path_));
  }
  QByteArray Render(ReportFormat format, const char* from, const char* to, bool days = false) {
    ReportRequest request;
    request.databasePath = path_;
    request.fromMs = Local(from);
    request.toMs = Local(to);
    request.since = QDateTime::fromMSecsSinceEpoch(*request.fromMs).date();
    request.until = QDateTime::fromMSecsSinceEpoch(*request.toMs - 1).date();
    request.nowMs = test::BerlinNow();
    request.format = format;
    request.csvDays = days;
    if (format == ReportFormat::Pdf) {
      request.outputPath = folder_.filePath(QStringLiteral("span.pdf"));
      const ReportWriteResult written = WriteReport(request);
      EXPECT_EQ(written.exitStatus, 0) << written.error.toStdString();
      QProcess text;
      text.start(QStringLiteral("pdftotext"), {request.outputPath, QStringLiteral("-")});
      EXPECT_TRUE(text.waitForFinished(60000));
      return text.readAllStandardOutput();
    }
    const ReportBuild build = BuildReport(request);
    EXPECT_TRUE(build.report) << build.error.toStdString();
    return build.report ? RenderReport(*build.report) : QByteArray();
  }
  QTemporaryDir folder_;
  QString path_;
};

TEST_F(ReportSpan, TenMinutesNameTheirStartAndEndAtTheTopAndInTheDayRows) {
  const char* from = "2026-03-30 08:05:00";
  const char* to = "2026-03-30 08:15:00";
  const QByteArray title = "Halvex report, 2026-03-30 08:05:00+02:00 to 2026-03-30 08:15:00+02:00";
  const QByteArray row = "Mon 2026-03-30 08:05:00 to 08:15:00";

  const QByteArray text = Render(ReportFormat::Text, from, to);
  EXPECT_TRUE(text.startsWith(title + '\n')) << text.toStdString();
  // One row in each of the three day tables, then the total.
  EXPECT_EQ(text.count("\n" + row + "  "), 3) << text.toStdString();
  EXPECT_TRUE(HasDayRow(text, row.constData(), "0:10:00")) << text.toStdString();
  EXPECT_TRUE(text.contains("counts only the span from 2026-03-30 08:05:00+02:00 to"));

  const QByteArray html = Render(ReportFormat::Html, from, to);
  EXPECT_TRUE(html.contains("<title>" + title + "</title>")) << html.left(400).toStdString();
  EXPECT_TRUE(html.contains("<h1>" + title + "</h1>"));
  EXPECT_TRUE(html.contains("<tr><td>" + row + "</td><td>0:10:00</td>")) << html.toStdString();
  EXPECT_TRUE(html.contains("<figcaption>" + row + ": 1 outage(s)")) << html.toStdString();

  const QByteArray csv = Render(ReportFormat::Csv, from, to, true);
  EXPECT_TRUE(csv.contains("\r\nexample.net,2026-03-30,600,")) << csv.toStdString();
  EXPECT_TRUE(csv.contains(",2026-03-30T08:05:00+02:00,2026-03-30T08:15:00+02:00\r\n"))
      << csv.toStdString();

  const QByteArray pdf = Render(ReportFormat::Pdf, from, to);
  EXPECT_TRUE(pdf.contains(title)) << pdf.toStdString();
  // The day's label wraps in its narrow column: its words are all there.
  const QByteArray words = pdf.simplified();
  EXPECT_GE(words.count("Mon 2026-03-30 08:05:00 to 08:15:00"), 2) << pdf.toStdString();
}

TEST_F(ReportSpan, ASpanAcrossMidnightCutsBothDaysAndGivesOffsetsOnTheChangeDay) {
  const QByteArray text = Render(ReportFormat::Text, "2026-03-28 23:55:00", "2026-03-29 00:05:00");
  EXPECT_TRUE(
      text.startsWith("Halvex report, 2026-03-28 23:55:00+01:00 to 2026-03-29 00:05:00+01:00\n"))
      << text.toStdString();
  EXPECT_TRUE(HasDayRow(text, "Sat 2026-03-28 23:55:00 to 24:00:00", "0:05:00"))
      << text.toStdString();
  // The day summer time began has 23 hours: its clock times carry their offsets.
  EXPECT_TRUE(HasDayRow(text, "Sun 2026-03-29 00:00:00+01:00 to 00:05:00+01:00", "0:05:00"))
      << text.toStdString();
}

TEST_F(ReportSpan, WholeDaysKeepTheirDatesAndTodayUpToNowSaysWhereItStops) {
  ReportRequest request;
  request.databasePath = path_;
  request.since = QDate(2026, 3, 29);
  request.until = QDate(2026, 3, 30);
  request.nowMs = Local("2026-03-30 08:31:45");
  const ReportBuild build = BuildReport(request);
  ASSERT_TRUE(build.report) << build.error.toStdString();
  const QByteArray text = RenderReport(*build.report);
  EXPECT_TRUE(text.startsWith("Halvex report, 2026-03-29 to 2026-03-30\n")) << text.toStdString();
  EXPECT_TRUE(HasDayRow(text, "Sun 2026-03-29", "23:00:00")) << text.toStdString();
  EXPECT_TRUE(HasDayRow(text, "Mon 2026-03-30 00:00:00 to 08:31:45", "8:31:45"))
      << text.toStdString();
  EXPECT_FALSE(text.contains("counts only the span"));
}

struct TickCase {
  const char* name;
  const char* from;
  const char* to;
  double widthPx;
  QStringList labels;  // every labelled mark, in order
  int smallMarks;      // unlabelled marks between them
};

TEST(TimelineTicks, FitTheSpan) {
  test::UseBerlinTime();
  QStringList hours;
  for (int h = 0; h <= 24; h += 3) hours << QStringLiteral("%1:00").arg(h, 2, 10, QChar(u'0'));
  QStringList minutes;
  for (int m = 5; m <= 15; ++m) minutes << QStringLiteral("08:%1").arg(m, 2, 10, QChar(u'0'));
  const TickCase cases[] = {
      // A day on the PDF's strip: three-hourly labels, hours between.
      {"day", "2026-03-28 00:00:00", "2026-03-29 00:00:00", 600, hours, 16},
      // The day of 23 hours: 02:00 never came.
      {"spring day",
       "2026-03-29 00:00:00",
       "2026-03-30 00:00:00",
       600,
       {"00:00", "03:00", "06:00", "09:00", "12:00", "15:00", "18:00", "21:00", "24:00"},
       15},
      // Ten minutes: a label a minute, marks every ten seconds.
      {"ten minutes", "2026-03-30 08:05:00", "2026-03-30 08:15:00", 960, minutes, 50},
      // Thirty seconds: labels with seconds.
      {"half a minute",
       "2026-03-30 08:05:10",
       "2026-03-30 08:05:40",
       600,
       {"08:05:10", "08:05:15", "08:05:20", "08:05:25", "08:05:30", "08:05:35", "08:05:40"},
       24},
  };
  for (const TickCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int64_t from = Local(c.from), to = Local(c.to);
    const QList<TimelineTick> ticks = TimelineTicks(from, to, c.widthPx, 70);
    QStringList labels;
    int small = 0;
    std::int64_t previous = from - 1;
    for (const TimelineTick& tick : ticks) {
      EXPECT_GE(tick.ms, from);
      EXPECT_LE(tick.ms, to);
      EXPECT_GT(tick.ms, previous);
      previous = tick.ms;
      if (tick.label.isEmpty())
        ++small;
      else
        labels << tick.label;
    }
    EXPECT_EQ(labels, c.labels);
    EXPECT_EQ(small, c.smallMarks);
  }
}

// The strip as the HTML draws it: the marks under its bar are counted.
int MarksUnderTheStrip(std::int64_t from, std::int64_t to) {
  QImage image(960, 40, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(11);
  painter.setFont(font);
  DrawDayTimeline(painter, image.rect(), HistorySpan{}, from, to);
  painter.end();
  // The bar leaves a line of labels under it; the row just under its
  // frame holds a dark pixel run per mark.
  const int underBar = image.height() - QFontMetrics(font).height() - 1 + 1;
  int marks = 0;
  bool inMark = false;
  for (int x = 0; x < image.width(); ++x) {
    const bool dark = qGray(image.pixel(x, underBar)) < 128;
    if (dark && !inMark) ++marks;
    inMark = dark;
  }
  return marks;
}

TEST(TimelineTicks, TenMinutesGetMarksAndADayItsHours) {
  test::UseBerlinTime();
  // At least one a minute; a whole day's hour marks would give none here.
  EXPECT_GE(MarksUnderTheStrip(Local("2026-03-30 08:05:00"), Local("2026-03-30 08:15:00")), 11);
  EXPECT_GE(MarksUnderTheStrip(Local("2026-03-28 00:00:00"), Local("2026-03-29 00:00:00")), 25);
}

}  // namespace
}  // namespace halvex
