// The graph window as people use it: opened from the main window with its
// button or Ctrl+G, pointed at, zoomed and moved with keys, saved as a
// picture, and fed by a live run.
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include "GraphFixture.h"
#include "window/WindowFixture.h"
#include "graph/GraphText.h"
#include "graph/GraphWindow.h"
#include "platform/SaveFileDialog.h"
#include "support/Recorders.h"

namespace halvex::test {
namespace {

using F = GraphFixture;

class GraphWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    graph.SetHistorySource(
        [this](const QString& host, std::int64_t from, std::int64_t to, SampleRows rows) {
          reads.append({from, to});
          readRows.append(rows);
          HistoryReadResult result;
          if (host == QStringLiteral("router.test")) result.span = F::Span();
          return result;
        });
    graph.SetTimeZone(F::Utc());
    graph.SetHost(QStringLiteral("router.test"));
    graph.resize(1300, 520);
    graph.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&graph));
    graph.ShowSpan(F::T(F::kRun2End), F::kRun2End * 1000);
  }

  QWidget* Canvas() { return graph.findChild<QWidget*>(QStringLiteral("GraphCanvas")); }
  // The canvas's x of a time.
  int X(std::int64_t ms) {
    const GraphLayout layout = LayOutGraph(Canvas()->rect());
    const GraphView v = graph.View();
    return layout.plot.left() + int(v.XOf(ms) * layout.plot.width() / v.width);
  }
  void PointAt(std::int64_t ms) {
    QTest::mouseMove(Canvas(), QPoint(X(ms), LayOutGraph(Canvas()->rect()).plot.center().y()));
  }

  FixedClock clock{QDateTime::fromMSecsSinceEpoch(F::T(5000), QTimeZone::utc())};
  MessageBoxRecorder messages;
  QList<std::pair<std::int64_t, std::int64_t>> reads;
  QList<SampleRows> readRows;
  GraphWindow graph;
};

TEST_F(GraphWindowTest, TitleAndTheSpansSummaryForScreenReaders) {
  EXPECT_EQ(graph.windowTitle(), QStringLiteral("Halvex graph - router.test"));
  const QString summary = Canvas()->accessibleDescription();
  EXPECT_TRUE(summary.contains(QStringLiteral("router.test"))) << summary.toStdString();
  EXPECT_TRUE(summary.contains(QStringLiteral("1 outage"))) << summary.toStdString();
  EXPECT_TRUE(summary.contains(QStringLiteral("30 of 800 echoes lost"))) << summary.toStdString();
  EXPECT_TRUE(summary.contains(QStringLiteral("median round trip 1.2"))) << summary.toStdString();
  EXPECT_TRUE(summary.contains(QStringLiteral("not watched for 6 min 40 s")))
      << summary.toStdString();
}

TEST_F(GraphWindowTest, HoverTellsTheBucketAndTheOutageWhatTheLogSays) {
  PointAt(F::T(17) + 500);
  const int column = graph.View().ColumnOf(F::T(17) + 500);
  const GraphBucket& b = graph.Reduction().buckets[column];
  ASSERT_TRUE(b.HasRoundTrip());
  const QString line = graph.HoverLine();
  EXPECT_TRUE(line.startsWith(QStringLiteral("Tue 4 Jun 2024 12:00:1"))) << line.toStdString();
  EXPECT_TRUE(line.contains(QStringLiteral("sent %1, failed 0").arg(b.sent))) << line.toStdString();
  EXPECT_TRUE(line.contains(QStringLiteral("median ") + RoundTripText(b.medianUs)))
      << line.toStdString();
  EXPECT_TRUE(graph.findChild<QLabel*>(QStringLiteral("HoverLine"))->text() == line);

  PointAt(F::T(F::kOutageFrom + 10));
  const QString tip = Canvas()->toolTip();
  EXPECT_TRUE(
      tip.contains(QStringLiteral("from Tue 4 Jun 2024 12:02:00 to Tue 4 Jun 2024 12:02:30")))
      << tip.toStdString();
  EXPECT_TRUE(tip.contains(QStringLiteral("30 s: Request Timed Out (11010), 30 failed echoes")))
      << tip.toStdString();
  EXPECT_TRUE(graph.HoverLine().contains(QStringLiteral("no answer")));

  PointAt(F::T(F::kSleepFrom + 50));
  EXPECT_TRUE(graph.HoverLine().contains(QStringLiteral("asleep")))
      << graph.HoverLine().toStdString();
  EXPECT_TRUE(Canvas()->toolTip().isEmpty());
}

TEST_F(GraphWindowTest, KeysZoomAndMoveAndMovingGivesUpFollowing) {
  Canvas()->setFocus();
  graph.findChild<QPushButton*>(QStringLiteral("Preset 1 hour"))->click();
  EXPECT_TRUE(graph.Following());
  EXPECT_TRUE(graph.findChild<QCheckBox*>(QStringLiteral("Follow"))->isChecked());
  GraphView v = graph.View();
  EXPECT_EQ(v.toMs - v.fromMs, 3600 * 1000);
  EXPECT_GE(v.toMs, F::T(5000));

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Plus);
  GraphView zoomed = graph.View();
  EXPECT_LT(zoomed.toMs - zoomed.fromMs, v.toMs - v.fromMs);
  EXPECT_TRUE(graph.Following()) << "zooming keeps following";
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Minus);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Minus);
  EXPECT_GT(graph.View().toMs - graph.View().fromMs, v.toMs - v.fromMs);

  v = graph.View();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
  EXPECT_FALSE(graph.Following());
  EXPECT_FALSE(graph.findChild<QCheckBox*>(QStringLiteral("Follow"))->isChecked());
  EXPECT_LT(graph.View().toMs, v.toMs);
  EXPECT_EQ(graph.View().toMs - graph.View().fromMs, v.toMs - v.fromMs);

  // A drag to the right shows earlier times.
  v = graph.View();
  const QPoint middle = LayOutGraph(Canvas()->rect()).plot.center();
  QTest::mousePress(Canvas(), Qt::LeftButton, {}, middle);
  QTest::mouseMove(Canvas(), middle + QPoint(100, 0));
  QTest::mouseRelease(Canvas(), Qt::LeftButton, {}, middle + QPoint(100, 0));
  EXPECT_LT(graph.View().toMs, v.toMs);
}

TEST_F(GraphWindowTest, TheHistoryIsReadAgainOnlyWhenTheViewLeavesWhatWasRead) {
  graph.findChild<QPushButton*>(QStringLiteral("Preset 10 minutes"))->click();
  const qsizetype before = reads.size();
  for (int i = 0; i < 5; ++i) graph.Tick();
  EXPECT_EQ(reads.size(), before);
  graph.findChild<QPushButton*>(QStringLiteral("Preset 7 days"))->click();
  EXPECT_EQ(reads.size(), before + 1);
  EXPECT_LE(reads.back().first, graph.View().fromMs);
}

TEST_F(GraphWindowTest, ColumnsOfAMinuteOrMoreReadARowAMinute) {
  struct Case {
    const char* preset;
    SampleRows rows;
  };
  // The plot is about 1,200 columns wide: a day is 72 s a column, an hour 3 s.
  const Case cases[] = {{"Preset 10 minutes", SampleRows::Every},
                        {"Preset 7 days", SampleRows::Minutes},
                        {"Preset 24 hours", SampleRows::Minutes},
                        {"Preset 1 hour", SampleRows::Every},
                        // All of this history is under two hours: read as
                        // minutes to find its start, then again as seconds.
                        {"Preset all", SampleRows::Every}};
  for (const Case& c : cases) {
    graph.findChild<QPushButton*>(QString::fromLatin1(c.preset))->click();
    ASSERT_FALSE(readRows.isEmpty());
    EXPECT_EQ(readRows.back(), c.rows) << c.preset;
  }
  ASSERT_GE(readRows.size(), 2);
  EXPECT_EQ(readRows[readRows.size() - 2], SampleRows::Minutes);
  // Zooming in from a day to ten minutes reads the seconds, though the
  // view stays within what was read.
  graph.findChild<QPushButton*>(QStringLiteral("Preset 24 hours"))->click();
  const qsizetype before = readRows.size();
  for (int i = 0; i < 12; ++i) QTest::keyClick(Canvas(), Qt::Key_Plus);
  ASSERT_GT(readRows.size(), before);
  EXPECT_EQ(readRows.back(), SampleRows::Every);
}

TEST_F(GraphWindowTest, SavePictureWritesTheVisibleSpanThroughTheDialog) {
  QTemporaryDir folder;
  QStringList asked;
  const SaveFileDialogHandler previous = SetSaveFileDialogHandler(
      [&](QWidget*, const QString&, const QString& suggested, const QString&) {
        asked.append(suggested);
        return folder.filePath(QStringLiteral("graph"));
      });
  graph.findChild<QPushButton*>(QStringLiteral("SavePicture"))->click();
  SetSaveFileDialogHandler(previous);
  ASSERT_EQ(asked.size(), 1);
  EXPECT_TRUE(asked[0].endsWith(QStringLiteral(".png")));
  QImage saved(folder.filePath(QStringLiteral("graph.png")));
  ASSERT_FALSE(saved.isNull());
  EXPECT_EQ(saved.size(), Canvas()->size());
  const QColor outage = GraphColoursFor(graph.palette()).outage;
  const int y = LayOutGraph(saved.rect()).plot.top() + 2;
  EXPECT_EQ(QColor(saved.pixel(X(F::T(F::kOutageFrom + 15)), y)), outage);
  EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(GraphWindowTest, ThePicturesFailureIsSaid) {
  const SaveFileDialogHandler previous =
      SetSaveFileDialogHandler([](QWidget*, const QString&, const QString&, const QString&) {
        return QStringLiteral("/nonexistent-folder/graph.png");
      });
  graph.findChild<QPushButton*>(QStringLiteral("SavePicture"))->click();
  SetSaveFileDialogHandler(previous);
  ASSERT_EQ(messages.shown.size(), 1);
  EXPECT_TRUE(messages.shown[0].text.contains(QStringLiteral("/nonexistent-folder/graph.png")));
}

TEST_F(GraphWindowTest, TheRecordersProblemIsShown) {
  auto* problem = graph.findChild<QLabel*>(QStringLiteral("HistoryProblem"));
  EXPECT_TRUE(problem->isHidden());
  graph.ShowHistoryProblem(
      QStringLiteral("The history cannot be written since 12:00:00: disk full"));
  EXPECT_FALSE(problem->isHidden());
  EXPECT_TRUE(problem->text().contains(QStringLiteral("disk full")));
  graph.ShowHistoryProblem(QString());
  EXPECT_TRUE(problem->isHidden());
}

TEST_F(GraphWindowTest, TheLiveRunIsDrawnAsItsEventsCome) {
  RunListener& run = *graph.Listener();
  const auto at = [](std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
  };
  const std::int64_t start = F::T(5000);
  RunStart s;
  s.started = at(start);
  s.hostText = QStringLiteral("router.test");
  run.RunStarted(s);
  graph.findChild<QPushButton*>(QStringLiteral("Preset 10 minutes"))->click();
  for (int i = 0; i < 20; ++i) {
    clock.now = at(start + i * 1000 + 300);
    if (i == 10) run.OutageStarted({clock.now, 11010, QStringLiteral("Request Timed Out")});
    if (i == 14) run.OutageEnded({clock.now, OutageEndKind::Recovered, 4});
    run.EchoCounted({clock.now, i >= 10 && i < 14 ? 11010 : 0, 2000 + i});
    graph.Tick();
  }
  clock.now = at(start + 20'000);
  graph.Tick();
  const GraphReduction& r = graph.Reduction();
  const GraphBucket& answered = r.buckets[r.view.ColumnOf(start + 5 * 1000 + 300)];
  EXPECT_EQ(answered.medianUs, 2005);
  const GraphBucket& failed = r.buckets[r.view.ColumnOf(start + 11 * 1000 + 300)];
  EXPECT_EQ(failed.failed, 1);
  ASSERT_FALSE(r.outages.isEmpty());
  EXPECT_EQ(r.outages.back().fromMs, start + 10 * 1000 + 300);
  EXPECT_EQ(r.outages.back().toMs, start + 14 * 1000 + 300);
  // Between the fixture's runs and this one, Halvex was not running.
  ASSERT_FALSE(r.unwatched.isEmpty());
  EXPECT_EQ(r.unwatched.back().kind, Unwatched::NotRunning);
  EXPECT_EQ(r.unwatched.back().toMs, start);
  // A sleep of the computer while the run goes on is hatched, then the stop.
  run.WatchGapFound({WatchGapKind::Sleep, at(start + 20'000), at(start + 80'000)});
  clock.now = at(start + 90'000);
  run.EchoCounted({clock.now, 0, 3000});
  RunStop stop;
  stop.stopped = at(start + 90'500);
  run.RunStopped(stop);
  graph.Tick();
  bool asleep = false;
  for (const GraphUnwatched& u : graph.Reduction().unwatched)
    asleep |= u.kind == Unwatched::Asleep && u.fromMs == start + 20'000;
  EXPECT_TRUE(asleep);
}

// The main window's way in: the button and Ctrl+G, one graph window.
class MainWindowGraph : public WindowFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data.isValid());
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    WindowFixture::SetUp();
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  void TearDown() override {
    WindowFixture::TearDown();
    qunsetenv("XDG_DATA_HOME");
  }
  static int GraphWindows() {
    int shown = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
      shown += qobject_cast<GraphWindow*>(w) && w->isVisible();
    return shown;
  }
  QTemporaryDir data;
};

TEST_F(MainWindowGraph, CtrlGAndTheButtonOpenOneGraphOfTheHostInTheBox) {
  auto* button = Find<QPushButton>("ShowGraph");
  EXPECT_EQ(button->text(), QStringLiteral("Graph"));
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Show the latency graph"));

  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("router.test"));
  EXPECT_EQ(GraphWindows(), 0);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_G, Qt::ControlModifier);
  EXPECT_EQ(GraphWindows(), 1);
  EXPECT_EQ(window->Graph().windowTitle(), QStringLiteral("Halvex graph - router.test"));
  EXPECT_TRUE(window->Graph()
                  .findChild<QLabel*>(QStringLiteral("HistoryProblem"))
                  ->text()
                  .contains(QStringLiteral("No history recorded yet")));
  QApplication::setActiveWindow(window.get());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_G, Qt::ControlModifier);
  button->click();
  EXPECT_EQ(GraphWindows(), 1);
}

TEST_F(MainWindowGraph, TheButtonSitsInFreeSpaceOverNoOtherControl) {
  auto* button = Find<QPushButton>("ShowGraph");
  for (QWidget* other : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (other != button && !other->objectName().startsWith(u"qt_"))
      EXPECT_FALSE(other->geometry().intersects(button->geometry()))
          << other->objectName().toStdString();
  EXPECT_TRUE(window->rect().contains(button->geometry()));
}

}  // namespace
}  // namespace halvex::test
