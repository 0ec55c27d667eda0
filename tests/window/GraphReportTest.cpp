// "Save report..." of the graph window: a scripted run recorded in a real
// echo history, then the report of the day written where the save dialog
// says, in the format its name asks for; its figures are the log's.
#include <QFile>
#include <QKeySequence>
#include <QRegularExpression>
#include <QTest>

#include "WindowFixture.h"
#include "window/GraphReport.h"
#include "graph/GraphWindow.h"
#include "platform/SaveFileDialog.h"
#include "store/HistoryReader.h"
#include "store/HistoryRecorder.h"

namespace halvex::test {
namespace {

TEST(ReportFormatOfPath, FollowsTheNamesEnding) {
  const struct {
    const char* path;
    std::optional<ReportFormat> format;
  } cases[] = {
      {"/tmp/a.txt", ReportFormat::Text}, {"/tmp/a.CSV", ReportFormat::Csv},
      {"a.html", ReportFormat::Html},     {"a.htm", ReportFormat::Html},
      {"/x/y.pdf", ReportFormat::Pdf},    {"/x/report", std::nullopt},
      {"/x/y.png", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ReportFormatOfPath(c.path), c.format);
  }
}

class GraphReport : public WindowFixture {
 protected:
  void SetUp() override {
    previousDataHome = qgetenv("XDG_DATA_HOME");
    ASSERT_TRUE(qputenv("XDG_DATA_HOME", folder.filePath("data").toLocal8Bit()));
    WindowFixture::SetUp();
    history = std::make_unique<HistoryRecorder>(DefaultHistoryPath());
    window->Events().Add(history.get());
    previousDialog = SetSaveFileDialogHandler(
        [this](QWidget*, const QString&, const QString&, const QString&) { return savePath; });
  }
  void TearDown() override {
    SetSaveFileDialogHandler(std::move(previousDialog));
    if (window) window->Events().Remove(history.get());
    WindowFixture::TearDown();
    history.reset();
    qputenv("XDG_DATA_HOME", previousDataHome);
  }

  // One good echo, five failures from 15:30:06 on, answered again at
  // 15:30:12, two more good echoes; then Stop Ping.
  void RunWithOneOutage() {
    engine.Add(1, 0, 3);
    engine.Add(5, 11010);
    engine.Add(3, 0, 4);
    engine.At(1, [this] { clock.now.setTime(QTime(15, 30, 6)); });
    engine.At(6, [this] { clock.now.setTime(QTime(15, 30, 12)); });
    StopAt(8);
    StartRun();
    ASSERT_TRUE(history->WaitUntilWritten(10000)) << history->Problem().toStdString();
  }

  // `preset`: the span button clicked first ("10 minutes", ...).
  QByteArray SaveReport(const QString& name, bool wholeDays, const char* preset = nullptr) {
    savePath = folder.filePath(name);
    QTest::keySequence(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(),
                       QKeySequence(Qt::CTRL | Qt::Key_G));
    GraphWindow& graph = window->Graph();
    EXPECT_TRUE(graph.isVisible());
    if (preset)
      graph.findChild<QPushButton*>(QStringLiteral("Preset ") + QLatin1String(preset))->click();
    auto* whole = graph.findChild<QCheckBox*>("WholeDays");
    if (whole->isChecked() != wholeDays) whole->click();
    graph.findChild<QPushButton*>("SaveReport")->click();
    QFile file(savePath);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
  }

  QByteArray previousDataHome;
  std::unique_ptr<HistoryRecorder> history;
  SaveFileDialogHandler previousDialog;
  QString savePath;
};

TEST_F(GraphReport, SavesTheDaysOutagesAsTheLogHasThem) {
  window->show();
  QApplication::setActiveWindow(window.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  RunWithOneOutage();
  const QByteArray log = LogBytes();
  ASSERT_TRUE(log.contains("Error was started at: 16/12/26 15:30:06")) << log.toStdString();
  ASSERT_TRUE(log.contains("Ping was OK at: 16/12/26 15:30:12"));
  ASSERT_TRUE(log.contains("Total:  9      Pass:  4      Fail: 5"));

  const QByteArray csv = SaveReport("day.csv", true);
  const QList<QByteArray> rows = csv.trimmed().split('\n');
  ASSERT_EQ(rows.size(), 2) << csv.toStdString();
  EXPECT_TRUE(rows[0].startsWith("host,address,start,end,duration_s,cause,failed_echoes,ongoing"));
  // From the first failed echo's send (the clock still read 15:30:05; it
  // timed out at :06, when the log's record was written) to the answer.
  EXPECT_TRUE(rows[1].startsWith("127.0.0.1,127.0.0.1,2026-12-16T15:30:05"))
      << rows[1].toStdString();
  EXPECT_TRUE(rows[1].contains(",7,")) << rows[1].toStdString();
  EXPECT_TRUE(rows[1].contains("11010   [ ip req timed out ]"));
  EXPECT_TRUE(rows[1].contains(",5,")) << rows[1].toStdString();

  const QByteArray text = SaveReport("day.txt", true);
  EXPECT_TRUE(text.contains("127.0.0.1")) << text.toStdString();
  EXPECT_TRUE(text.contains("11010   [ ip req timed out ]"));
  EXPECT_TRUE(boxes.shown.isEmpty());
}

// The report of a ten-minute view names that span at its top and in its
// day rows, not only the day.
TEST_F(GraphReport, TheVisibleTenMinutesAreTheReportsSpan) {
  window->show();
  QApplication::setActiveWindow(window.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  RunWithOneOutage();
  const QString text = QString::fromUtf8(SaveReport("span.txt", false, "10 minutes"));
  const QRegularExpression title(
      QStringLiteral("^Halvex report, 2026-12-16 (15:2\\d:\\d\\d)([+-]\\d\\d:\\d\\d) to 2026-12-16 "
                     "(15:3\\d:\\d\\d)\\2\n"));
  const QRegularExpressionMatch match = title.match(text);
  ASSERT_TRUE(match.hasMatch()) << text.toStdString();
  const QTime from = QTime::fromString(match.captured(1), QStringLiteral("HH:mm:ss"));
  const QTime to = QTime::fromString(match.captured(3), QStringLiteral("HH:mm:ss"));
  EXPECT_LE(from.secsTo(to), 600) << text.toStdString();
  EXPECT_GE(from.secsTo(to), 590) << text.toStdString();
  const QString row =
      QStringLiteral("\nWed 2026-12-16 %1 to %2 ").arg(match.captured(1), match.captured(3));
  // A row in each of the three day tables.
  EXPECT_EQ(text.count(row), 3) << text.toStdString();
  EXPECT_TRUE(text.contains(QLatin1String("11010   [ ip req timed out ]")));
  EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(GraphReport, AHostWithoutHistoryIsSaidAndNothingWritten) {
  window->show();
  QApplication::setActiveWindow(window.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  const QByteArray none = SaveReport("none.txt", true);
  EXPECT_TRUE(none.isEmpty());
  EXPECT_FALSE(QFile::exists(folder.filePath("none.txt")));
  ASSERT_EQ(boxes.shown.size(), 1);
  EXPECT_TRUE(boxes.shown[0].text.startsWith("The report could not be saved: "))
      << boxes.shown[0].text.toStdString();
  EXPECT_EQ(boxes.shown[0].icon, MessageIcon::Exclamation);
}

}  // namespace
}  // namespace halvex::test
