// The graph window as people use it: opened from the main window with its
// button or Ctrl+G, pointed at, zoomed and moved with keys, saved as a
// picture, and fed by a live run.
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <optional>

#include "GraphFixture.h"
#include "GraphHistoryFile.h"
#include "graph/GraphPainter.h"
#include "graph/GraphText.h"
#include "graph/GraphWindow.h"
#include "store/HistoryRecorder.h"
#include "platform/SaveFileDialog.h"
#include "support/Recorders.h"
#include "window/WindowFixture.h"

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
  EXPECT_TRUE(summary.contains(QStringLiteral("1 outage, 1 degraded spell, ")))
      << summary.toStdString();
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

  // Over a degraded spell, however high the pointer: its figures.
  PointAt(F::T(F::kSpellFrom + 30));
  EXPECT_TRUE(Canvas()->toolTip().startsWith(QStringLiteral(
      "Degraded by loss from Tue 4 Jun 2024 12:15:20 to Tue 4 Jun 2024 12:16:20, 1 min\n6 of 60 "
      "echoes lost (10.0%)")))
      << Canvas()->toolTip().toStdString();
  EXPECT_TRUE(graph.HoverLine().endsWith(QStringLiteral("; degraded (loss)")));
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

TEST_F(GraphWindowTest, ColumnsOfAMinuteOrMoreReadARowAMinuteAndOfAnHourARowAnHour) {
  struct Case {
    const char* preset;
    SampleRows rows;
  };
  // The plot is about 1,200 columns wide: a day is 72 s a column, an hour 3 s.
  const Case cases[] = {{"Preset 10 minutes", SampleRows::Every},
                        {"Preset 7 days", SampleRows::Minutes},
                        {"Preset 24 hours", SampleRows::Minutes},
                        // All of this history is under two hours: its runs
                        // read alone to find its start and end, then its
                        // seconds.
                        {"Preset all", SampleRows::Every},
                        {"Preset 1 hour", SampleRows::Every}};
  for (const Case& c : cases) {
    graph.findChild<QPushButton*>(QString::fromLatin1(c.preset))->click();
    ASSERT_FALSE(readRows.isEmpty());
    EXPECT_EQ(readRows.back(), c.rows) << c.preset;
    if (c.preset == std::string_view("Preset all")) {
      ASSERT_GE(readRows.size(), 2);
      EXPECT_EQ(readRows[readRows.size() - 2], SampleRows::None);
    }
  }
  // Columns of an hour or more read a row an hour.
  graph.ShowSpan(F::T(5000), 90LL * 86'400'000);
  EXPECT_EQ(readRows.back(), SampleRows::Hours);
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
  if (qEnvironmentVariableIsSet("HALVEX_TEST_PICTURES"))
    saved.save(qEnvironmentVariable("HALVEX_TEST_PICTURES") + QStringLiteral("/saved-graph.png"));
  // The graph as the window shows it, with a title over it and a legend
  // under it.
  const QString title = PictureTitle(QStringLiteral("router.test"), graph.View(), F::Utc());
  EXPECT_EQ(title, QStringLiteral("router.test, Tue 4 Jun 2024 12:00:00 to Tue 4 Jun 2024 "
                                  "12:20:00 UTC (20 min)"));
  const GraphPictureLayout layout = LayOutGraphPicture(Canvas()->size(), title);
  EXPECT_EQ(saved.size(), layout.size);
  EXPECT_EQ(layout.graph.size(), Canvas()->size());
  const GraphColours colours = GraphColoursFor(graph.palette());
  const int y = layout.graph.top() + LayOutGraph(Canvas()->rect()).plot.top() + 2;
  EXPECT_EQ(QColor(saved.pixel(X(F::T(F::kOutageFrom + 15)), y)), colours.outage);

  // Ink where the title's whole width lies, none past it.
  const auto inked = [&](const QRect& area) {
    int left = saved.width(), right = -1;
    for (int yy = area.top(); yy <= area.bottom(); ++yy)
      for (int x = area.left(); x <= area.right(); ++x)
        if (ContrastRatio(QColor(saved.pixel(x, yy)), colours.background) >= 3) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
    return std::pair(left, right);
  };
  QFont titleFont;
  titleFont.setPixelSize(13);
  titleFont.setBold(true);
  const auto [left, right] = inked(layout.title);
  EXPECT_NEAR(left, layout.title.left(), 3);
  EXPECT_NEAR(right - left, QFontMetrics(titleFont).horizontalAdvance(title), 6);
  // The legend: each of its marks' colours, and a word for each.
  EXPECT_EQ(GraphLegendNames().mid(0, 4), QStringList({"outage", "loss", "not running", "asleep"}));
  QSet<QRgb> legend;
  for (int yy = layout.legend.top(); yy <= layout.legend.bottom(); ++yy)
    for (int x = layout.legend.left(); x <= layout.legend.right(); ++x)
      legend.insert(saved.pixel(x, yy));
  for (const QColor& mark :
       {colours.outage, colours.loss, colours.hatch, colours.hatchBack, colours.spread})
    EXPECT_TRUE(legend.contains(mark.rgb())) << mark.name().toStdString();
  const auto [legendLeft, legendRight] = inked(layout.legend);
  EXPECT_GT(legendRight - legendLeft, 400);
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

// The live run's spells and verdicts come from its events as its outages
// do: a spell going on is drawn to now, one that ended with its figures,
// one that did not last a window not at all; an outage's verdict reaches
// the readout and the tooltip.
TEST_F(GraphWindowTest, LiveSpellsAndVerdictsComeFromTheRunsEvents) {
  RunListener& run = *graph.Listener();
  const auto at = [](std::int64_t ms) { return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()); };
  const std::int64_t start = F::T(5000);
  RunStart s;
  s.started = at(start);
  s.hostText = QStringLiteral("router.test");
  run.RunStarted(s);
  graph.findChild<QPushButton*>(QStringLiteral("Preset 10 minutes"))->click();
  const auto tick = [&](int i) {
    clock.now = at(start + i * 1000 + 300);
    run.EchoCounted({clock.now, 0, 2000 + i});
    graph.Tick();
  };
  const auto spellsOpen = [&] {
    int open = 0;
    for (const GraphDegraded& d : graph.Reduction().degraded) open += d.open;
    return open;
  };
  for (int i = 0; i < 10; ++i) tick(i);
  DegradedStart began;
  began.began = at(start + 5'000);
  began.kind = DegradedKind::Latency;
  began.windowMedianUs = 420'000;
  began.usualMedianUs = 15'000;
  run.DegradedBegan(began);
  for (int i = 10; i < 30; ++i) tick(i);
  ASSERT_EQ(spellsOpen(), 1);
  const GraphDegraded& open = graph.Reduction().degraded.back();
  EXPECT_EQ(open.fromMs, start + 5'000);
  EXPECT_EQ(open.toMs, start + 29'300);
  PointAt(start + 20'000);
  EXPECT_TRUE(Canvas()->toolTip().startsWith(QStringLiteral("Degraded by round trip since")))
      << Canvas()->toolTip().toStdString();
  EXPECT_TRUE(graph.HoverLine().endsWith(QStringLiteral("; degraded (latency)")));

  DegradedSpell ended;
  ended.began = began.began;
  ended.ended = at(start + 28'000);
  ended.kind = DegradedKind::Latency;
  ended.sent = 23;
  ended.rttMedianUs = 400'000;
  run.DegradedEnded(ended);
  tick(30);
  EXPECT_EQ(spellsOpen(), 0);
  ASSERT_FALSE(graph.Reduction().degraded.isEmpty());
  EXPECT_EQ(graph.Reduction().degraded.back().toMs, start + 28'000);
  PointAt(start + 20'000);
  EXPECT_TRUE(Canvas()->toolTip().contains(QStringLiteral("0 of 23 echoes lost (0.0%), median round trip 400 ms")))
      << Canvas()->toolTip().toStdString();

  // A spell that did not last its window goes without a trace.
  began.began = at(start + 31'000);
  run.DegradedBegan(began);
  tick(32);
  EXPECT_EQ(spellsOpen(), 1);
  ended.began = began.began;
  ended.ended = at(start + 33'000);
  ended.kept = false;
  run.DegradedEnded(ended);
  tick(34);
  EXPECT_EQ(spellsOpen(), 0);
  EXPECT_EQ(graph.Reduction().degraded.back().fromMs, start + 5'000);

  // An outage with its verdict.
  clock.now = at(start + 40'300);
  run.OutageStarted({clock.now, 11010, QStringLiteral("Request Timed Out")});
  OutageEnd end{at(start + 50'300), OutageEndKind::Recovered, 10};
  end.where.probed = true;
  end.where.verdict = PathVerdict::OwnNetwork;
  end.where.gateway = {QStringLiteral("192.168.1.1"), 10, 0};
  run.OutageEnded(end);
  tick(51);
  PointAt(start + 45'000);
  EXPECT_TRUE(graph.HoverLine().endsWith(QStringLiteral(", recovered, where: your network")))
      << graph.HoverLine().toStdString();
  EXPECT_TRUE(Canvas()->toolTip().endsWith(
      QStringLiteral("\nYour own network: your router answered 0 of 10 probes.")))
      << Canvas()->toolTip().toStdString();
}

TEST_F(GraphWindowTest, AllShowsExactlyFromTheFirstRunToTheLast) {
  auto* all = graph.findChild<QPushButton*>(QStringLiteral("Preset all"));
  all->click();
  EXPECT_FALSE(graph.Following());
  EXPECT_EQ(graph.View().fromMs, F::T(0));
  EXPECT_EQ(graph.View().toMs, F::T(F::kRun2End));

  // With a run of the host going on: from the first run to now, and on
  // as the run goes, never more than a column either side.
  const auto at = [](std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
  };
  RunStart start;
  start.started = at(F::T(4990));
  start.hostText = QStringLiteral("router.test");
  graph.Listener()->RunStarted(start);
  all->click();
  EXPECT_TRUE(graph.Following());
  for (const std::int64_t now : {F::T(5000), F::T(9000), F::T(40'000)}) {
    clock.now = at(now);
    graph.Tick();
    const GraphView v = graph.View();
    const double column = v.MsPerColumn();
    EXPECT_LE(v.fromMs, F::T(0)) << now;
    EXPECT_GT(v.fromMs, F::T(0) - column) << now;
    EXPECT_GE(v.toMs, now) << now;
    EXPECT_LE(v.toMs, now + column) << now;
  }
}

TEST_F(GraphWindowTest, TheClickedPlotTakesTheKeysAndZoomsAboutThePointer) {
  // Another control has the keys; a click on the plot takes them.
  auto* wholeDays = graph.findChild<QCheckBox*>(QStringLiteral("WholeDays"));
  QApplication::setActiveWindow(&graph);
  QTest::mouseClick(wholeDays, Qt::LeftButton);
  ASSERT_EQ(QApplication::focusWidget(), wholeDays);
  const int y = LayOutGraph(Canvas()->rect()).plot.center().y();
  const int x = X(F::T(300));
  QTest::mouseClick(Canvas(), Qt::LeftButton, {}, QPoint(x, y));
  ASSERT_EQ(QApplication::focusWidget(), Canvas());
  EXPECT_FALSE(graph.Following());

  // The time under a point of the plot, in the view as it is now.
  const GraphLayout layout = LayOutGraph(Canvas()->rect());
  const auto timeAt = [&](int px) {
    const GraphView v = graph.View();
    return v.fromMs + (px - layout.plot.left()) * (v.toMs - v.fromMs) / layout.plot.width();
  };
  const auto press = [](Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); };
  struct Step {
    Qt::Key key;
    bool narrower;
  };
  // About the pointer, as the wheel zooms there.
  for (const Step step :
       {Step{Qt::Key_Plus, true}, Step{Qt::Key_Plus, true}, Step{Qt::Key_Minus, false}}) {
    const GraphView before = graph.View();
    const std::int64_t anchor = timeAt(x);
    press(step.key);
    const GraphView after = graph.View();
    EXPECT_EQ(after.toMs - after.fromMs < before.toMs - before.fromMs, step.narrower);
    EXPECT_NEAR(double(timeAt(x)), double(anchor), after.MsPerColumn() + 1);
  }
  // The wheel at the same point zooms about the same time.
  {
    const std::int64_t anchor = timeAt(x);
    QWheelEvent wheel(QPointF(x, y), Canvas()->mapToGlobal(QPointF(x, y)), {}, {0, 120},
                      Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Canvas(), &wheel);
    EXPECT_NEAR(double(timeAt(x)), double(anchor), graph.View().MsPerColumn() + 1);
  }
  // Left and Right move by a tenth of the span.
  GraphView before = graph.View();
  press(Qt::Key_Right);
  EXPECT_EQ(graph.View().fromMs - before.fromMs, (before.toMs - before.fromMs) / 10);
  press(Qt::Key_Left);
  EXPECT_EQ(graph.View().fromMs, before.fromMs);

  // The pointer off the plot (on the scale's labels, then off the canvas):
  // about the view's middle.
  const int middle = layout.plot.left() + layout.plot.width() / 2;
  for (QWidget* where :
       {Canvas(), static_cast<QWidget*>(graph.findChild<QLabel*>(QStringLiteral("HoverLine")))}) {
    QTest::mouseMove(Canvas(), QPoint(x, y));
    QTest::mouseMove(
        where, where == Canvas() ? QPoint(layout.plot.left() - 20, y) : where->rect().center());
    const std::int64_t anchor = timeAt(middle);
    press(Qt::Key_Plus);
    EXPECT_NEAR(double(timeAt(middle)), double(anchor), graph.View().MsPerColumn() + 1)
        << where->objectName().toStdString();
    press(Qt::Key_Minus);
    EXPECT_NEAR(double(timeAt(middle)), double(anchor), graph.View().MsPerColumn() + 1)
        << where->objectName().toStdString();
  }
}

TEST_F(GraphWindowTest, TheReadoutIsNeverCutAndSaysTheWholeInItsTooltip) {
  graph.resize(graph.minimumWidth(), 400);
  QApplication::processEvents();
  const int width = graph.width();
  graph.ShowSpan(F::T(300), 300'000);
  PointAt(F::T(F::kOutageFrom + 10));
  const QString whole = graph.HoverLine();
  ASSERT_TRUE(whole.contains(QStringLiteral("30 failed echoes, recovered"))) << whole.toStdString();
  QApplication::processEvents();
  auto* line = graph.findChild<QLabel*>(QStringLiteral("HoverLine"));
  // The window stays as wide as it was; the line fits in it and its
  // tooltip holds the whole text.
  EXPECT_EQ(graph.width(), width);
  EXPECT_LE(line->fontMetrics().horizontalAdvance(line->text()), line->contentsRect().width());
  EXPECT_TRUE(graph.rect().contains(line->geometry()));
  EXPECT_NE(line->text(), whole);
  EXPECT_EQ(line->toolTip(), whole);
  if (qEnvironmentVariableIsSet("HALVEX_TEST_PICTURES"))
    graph.grab().save(qEnvironmentVariable("HALVEX_TEST_PICTURES") +
                      QStringLiteral("/narrow-readout.png"));
  // A short line is shown whole, with no tooltip.
  PointAt(F::T(17));
  EXPECT_EQ(line->text(), graph.HoverLine());
  EXPECT_TRUE(line->toolTip().isEmpty());
}

// The span a graph opens on: the host's data, the last hour of it only when
// there is an hour.
TEST(GraphOpening, OpensOnTheHostsData) {
  const auto at = [](std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
  };
  const auto run = [](std::int64_t id, std::int64_t fromS, std::int64_t toS) {
    HistoryRun r;
    r.id = id;
    r.host = QStringLiteral("router.test");
    r.startedMs = F::T(fromS);
    r.stoppedMs = F::T(toS);
    r.stopRecorded = true;
    return r;
  };
  struct Case {
    const char* name;
    std::optional<HistorySpan> history;  // none: nothing recorded yet
    std::int64_t nowS;
    std::int64_t liveFromS;  // a run of the host going on since; -1: none
    bool following;
    std::int64_t fromS, toS;  // the view; while following, to now
  };
  HistorySpan longAgo;
  longAgo.runs = {run(1, 0, 3 * 3600)};
  HistorySpan later = F::Span();
  later.runs.append(run(3, 4000, 4300));
  const Case cases[] = {
      // Twenty minutes, over an hour ago: all of them.
      {"ShortHistory", F::Span(), 5000, -1, false, 0, F::kRun2End},
      // Three hours ending yesterday: their last hour.
      {"LongRunYesterday", longAgo, 3 * 3600 + 86400, -1, false, 2 * 3600, 3 * 3600},
      // The runs within an hour of the last one's end, from the first of them.
      {"RecentRunAfterOldOnes", later, 5000, -1, false, F::kRun2Start, 4300},
      {"NothingYet", std::nullopt, 5000, -1, true, 5000 - 3600, 5000},
      // A run of ten minutes going on, nothing before it: all ten.
      {"TenMinutesLive", std::nullopt, 5600, 5000, true, 5000, 5600},
      // Two hours of it: the last hour.
      {"TwoHoursLive", std::nullopt, 5000 + 7200, 5000, true, 5000 + 3600, 5000 + 7200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixedClock clock{at(F::T(c.nowS))};
    GraphWindow graph;
    graph.SetHistorySource([&](const QString&, std::int64_t, std::int64_t, SampleRows) {
      HistoryReadResult result;
      if (c.history)
        result.span = *c.history;
      else
        result.error = QStringLiteral("No history recorded yet: /nowhere");
      return result;
    });
    graph.SetTimeZone(F::Utc());
    graph.SetHost(QStringLiteral("router.test"));
    if (c.liveFromS >= 0) {
      RunStart start;
      start.started = at(F::T(c.liveFromS));
      start.hostText = QStringLiteral("router.test");
      graph.Listener()->RunStarted(start);
    }
    graph.resize(1300, 520);
    graph.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&graph));
    const GraphView v = graph.View();
    EXPECT_EQ(graph.Following(), c.following);
    if (!c.following) {
      EXPECT_EQ(v.fromMs, F::T(c.fromS));
      EXPECT_EQ(v.toMs, F::T(c.toS));
      continue;
    }
    // Following: the right edge a step past now (a column, at least a
    // second); an hour wide, or from the run's start on.
    const auto check = [&](const GraphView& w, std::int64_t fromS, std::int64_t nowS) {
      const double step = std::max(1000.0, w.MsPerColumn());
      EXPECT_GE(w.toMs, F::T(nowS));
      EXPECT_LE(w.toMs, F::T(nowS) + step);
      if (nowS - fromS >= 3600) {
        EXPECT_EQ(w.toMs - w.fromMs, 3600 * 1000);
      } else {
        EXPECT_LE(w.fromMs, F::T(fromS));
        EXPECT_GT(w.fromMs, F::T(fromS) - step);
      }
    };
    check(v, c.fromS, c.nowS);
    if (c.liveFromS < 0) continue;
    // The span grows with the run until it is an hour.
    for (const std::int64_t later : {c.nowS + 1200, c.nowS + 7200}) {
      SCOPED_TRACE(later);
      clock.now = at(F::T(later));
      graph.Tick();
      check(graph.View(), c.liveFromS, later);
    }
  }
}

// After two hours of a live run the graph keeps only the run's last 7,200
// seconds from its events; the history's rows give the rest. Where the two
// meet inside a stored minute, no echo may be lost or counted twice.
TEST(GraphLiveRun, TheStoredRowsAndTheLiveSecondsMeetWithNoEchoLostOrCountedTwice) {
  // The run starts at 12:00:30; its failed echoes 50 to 89 lie in the
  // minute of seconds 30 to 89, which holds the first second kept (80).
  constexpr std::int64_t kRunS = F::kStartS + 30;
  constexpr int kSeconds = 7280, kFailFrom = 50, kFailTo = 90;
  const auto at = [](std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
  };
  // What the recorder wrote: every second but the last two, not yet written.
  HistorySpan recorded;
  HistoryRun run;
  run.id = 1;
  run.host = QStringLiteral("router.test");
  run.startedMs = kRunS * 1000;
  run.stoppedMs = (kRunS + kSeconds - 2) * 1000;
  recorded.runs = {run};
  for (int r = 0; r < kSeconds - 2; ++r)
    recorded.samples.append(F::Second(1, kRunS - F::kStartS + r, r >= kFailFrom && r < kFailTo));
  HistoryOutage outage;
  outage.runId = 1;
  outage.startedMs = (kRunS + kFailFrom) * 1000 + 300;
  outage.endedMs = (kRunS + kFailTo) * 1000 + 300;
  outage.endKind = QStringLiteral("recovered");
  outage.failed = kFailTo - kFailFrom;
  outage.status = 11010;
  outage.statusText = QStringLiteral("11010 [ ip req timed out ]");
  recorded.outages = {outage};
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("history.sqlite"));
  WriteHistoryFile(path, recorded);

  FixedClock clock{at(kRunS * 1000)};
  GraphWindow graph;
  graph.SetHistorySource(
      [&](const QString& host, std::int64_t from, std::int64_t to, SampleRows rows) {
        HistoryReadOptions options;
        options.samples = rows;
        return ReadHistorySpan(path, host, from, to, options);
      });
  graph.SetTimeZone(F::Utc());
  graph.SetHost(QStringLiteral("router.test"));
  graph.resize(1300, 520);
  graph.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&graph));
  RunListener& events = *graph.Listener();
  RunStart start;
  start.started = at(kRunS * 1000);
  start.hostText = QStringLiteral("router.test");
  events.RunStarted(start);
  for (int r = 0; r < kSeconds; ++r) {
    clock.now = at((kRunS + r) * 1000 + 300);
    if (r == kFailFrom) events.OutageStarted({clock.now, 11010, outage.statusText});
    if (r == kFailTo) events.OutageEnded({clock.now, OutageEndKind::Recovered, outage.failed});
    events.EchoCounted({clock.now, r >= kFailFrom && r < kFailTo ? 11010 : 0, 900});
  }
  clock.now = at((kRunS + kSeconds) * 1000 + 500);
  graph.Tick();

  // A day's view reads a row a minute, one of three months a row an hour:
  // the first kept second lies in the run's first stored minute and hour.
  const auto check = [&](const char* view) {
    SCOPED_TRACE(view);
    const QString summary =
        graph.findChild<QWidget*>(QStringLiteral("GraphCanvas"))->accessibleDescription();
    EXPECT_TRUE(summary.contains(QStringLiteral(", 40 of 7280 echoes lost")))
        << summary.toStdString();
    const GraphReduction& r = graph.Reduction();
    const int column = r.view.ColumnOf((kRunS + 70) * 1000);
    EXPECT_EQ(r.buckets[column].failed, kFailTo - kFailFrom);
    EXPECT_TRUE(HoverText(r, column, F::Utc()).contains(QStringLiteral("failed 40")))
        << HoverText(r, column, F::Utc()).toStdString();
    std::int64_t sent = 0;
    for (const GraphBucket& b : r.buckets) sent += b.ownSent;
    EXPECT_EQ(sent, kSeconds);
  };
  graph.findChild<QPushButton*>(QStringLiteral("Preset 24 hours"))->click();
  check("a day");
  graph.ShowSpan((kRunS + kSeconds) * 1000, 90LL * 86'400'000);
  ASSERT_GE(graph.View().MsPerColumn(), 3'600'000);
  check("three months");
}

// What the recorder keeps of a run (an outage's verdict, a spell that
// lasted its window, not one that did not) is what a graph opened later
// shows from the file: the band, its figures and the verdict's words.
TEST(GraphFromTheFile, ShowsTheRecordedVerdictAndSpell) {
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("history.sqlite"));
  const auto at = [](std::int64_t s) {
    return QDateTime::fromMSecsSinceEpoch(F::T(s), QTimeZone::utc());
  };
  {
    HistoryRecorder recorder(path);
    RunStart start;
    start.started = at(0);
    start.hostText = QStringLiteral("router.test");
    start.address = QStringLiteral("192.0.2.1");
    recorder.RunStarted(start);
    DegradedStart began;
    began.began = at(100);
    DegradedSpell shortSpell;
    shortSpell.began = at(20);
    shortSpell.ended = at(40);
    shortSpell.kept = false;
    DegradedSpell spell;
    spell.began = at(100);
    spell.ended = at(220);
    spell.sent = 120;
    spell.failed = 12;
    spell.lossPct = 10;
    spell.rttMedianUs = 15'000;
    spell.rttP95Us = 21'000;
    spell.worstLossPct = 20;
    spell.worstMedianUs = 16'000;
    for (std::int64_t s = 0; s < 400; ++s) {
      if (s == 20) recorder.DegradedBegan(began);
      if (s == 40) recorder.DegradedEnded(shortSpell);
      if (s == 100) recorder.DegradedBegan(began);
      if (s == 220) recorder.DegradedEnded(spell);
      const bool down = s >= 300 && s < 342;
      if (s == 300) recorder.OutageStarted({at(s), 11010, QStringLiteral("Request Timed Out")});
      if (s == 342) {
        OutageEnd end{at(s), OutageEndKind::Recovered, 42};
        end.where.probed = true;
        end.where.verdict = PathVerdict::Provider;
        end.where.gateway = {QStringLiteral("192.168.1.1"), 42, 42};
        end.where.provider = {QStringLiteral("100.64.0.1"), 42, 0};
        recorder.OutageEnded(end);
      }
      recorder.EchoCounted({at(s).addMSecs(200), down ? 11010 : 0, 15'000});
    }
    RunStop stop;
    stop.stopped = at(400);
    stop.total = 400;
    recorder.RunStopped(stop);
    ASSERT_TRUE(recorder.WaitUntilWritten(10'000)) << recorder.Problem().toStdString();
  }

  FixedClock clock{QDateTime::fromMSecsSinceEpoch(F::T(5000), QTimeZone::utc())};
  GraphWindow graph;
  graph.SetHistorySource([&](const QString& host, std::int64_t from, std::int64_t to,
                             SampleRows rows) {
    HistoryReadOptions options;
    options.samples = rows;
    return ReadHistorySpan(path, host, from, to, options);
  });
  graph.SetTimeZone(F::Utc());
  graph.SetHost(QStringLiteral("router.test"));
  graph.resize(1300, 520);
  graph.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&graph));
  graph.ShowSpan(F::T(400), 400'000);
  const GraphReduction& r = graph.Reduction();
  ASSERT_EQ(r.degraded.size(), 1);
  EXPECT_EQ(r.degraded[0].fromMs, F::T(100));
  EXPECT_EQ(r.degraded[0].toMs, F::T(220));
  EXPECT_TRUE(DegradedText(r.degraded[0], F::Utc())
                  .contains(QStringLiteral("12 of 120 echoes lost (10.0%), median round trip "
                                           "15.0 ms, 95th percentile 21.0 ms")))
      << DegradedText(r.degraded[0], F::Utc()).toStdString();
  ASSERT_EQ(r.outages.size(), 1);
  EXPECT_TRUE(OutageTooltip(r.outages[0], F::Utc())
                  .endsWith(QStringLiteral("where: the provider\nThe provider's network: your "
                                           "router answered all 42 probes, the provider's first "
                                           "router 0 of 42.")))
      << OutageTooltip(r.outages[0], F::Utc()).toStdString();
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
