// Pictures of the graph window for the manual and the README, from an
// evening built in memory (no packet is sent): `halvex_graph_screenshots
// <folder> [dark]` writes halvex-graph-degraded.png (a loss spell and a
// latency spell under the plot, the pointer on the loss spell with its
// tooltip) and halvex-graph-verdict.png (an outage whose tooltip gives where
// the path broke), under a dark palette when asked. The tooltip is Qt's own
// widget, painted onto the window's picture just above the pointer.
#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QStyleFactory>
#include <QTest>
#include <QToolTip>
#include <cstdio>
#include <cstdlib>

#include "graph/GraphPainter.h"
#include "graph/GraphWindow.h"
#include "support/DarkPalette.h"

namespace {

using namespace halvex;

// 2026-12-16 19:30:00 UTC: two and a half hours of an evening.
constexpr std::int64_t kFromS = 1797449400;
constexpr std::int64_t kSeconds = 150 * 60;
std::int64_t Ms(std::int64_t second) { return (kFromS + second) * 1000; }

// Loss 20:10-20:40, a slow round trip 20:55-21:20, the provider's outage at 21:40.
constexpr std::int64_t kLossFrom = 40 * 60, kLossTo = 70 * 60;
constexpr std::int64_t kSlowFrom = 85 * 60, kSlowTo = 110 * 60;
constexpr std::int64_t kOutageFrom = 130 * 60, kOutageTo = 130 * 60 + 42;

HistorySpan Evening() {
  HistorySpan span;
  HistoryRun run;
  run.id = 1;
  run.host = QStringLiteral("provider-gw.example");
  run.address = QStringLiteral("192.0.2.1");
  run.startedMs = Ms(0);
  run.stoppedMs = Ms(kSeconds);
  run.stopRecorded = true;
  span.runs = {run};
  std::uint32_t seed = 12345;
  const auto random = [&] {
    seed = seed * 1664525u + 1013904223u;
    return double(seed >> 8) / double(1u << 24);
  };
  std::int32_t lossSent = 0, lossFailed = 0;
  for (std::int64_t s = 0; s < kSeconds; ++s) {
    HistorySample x;
    x.runId = 1;
    x.startS = kFromS + s;
    x.sent = 1;
    const bool outage = s >= kOutageFrom && s < kOutageTo;
    const bool lossy = s >= kLossFrom && s < kLossTo;
    bool failed = outage || (lossy && random() < 0.07) || random() < 0.002;
    if (lossy) {
      ++lossSent;
      lossFailed += failed;
    }
    x.failed = failed ? 1 : 0;
    if (!failed) {
      double ms = 15 + 4 * random();
      if (s >= kSlowFrom && s < kSlowTo) ms = 280 + 160 * random();
      x.rttMedianUs = std::int64_t(ms * 1000);
      x.rttMinUs = *x.rttMedianUs - 300;
      x.rttMaxUs = *x.rttMedianUs + 900;
    }
    span.samples.append(x);
  }
  HistoryOutage outage;
  outage.runId = 1;
  outage.startedMs = Ms(kOutageFrom);
  outage.endedMs = Ms(kOutageTo);
  outage.endKind = QStringLiteral("recovered");
  outage.failed = int(kOutageTo - kOutageFrom);
  outage.status = 11010;
  outage.statusText = QStringLiteral("11010   [ ip req timed out ]");
  outage.where.probed = true;
  outage.where.verdict = PathVerdict::Provider;
  outage.where.gateway = {QStringLiteral("192.168.1.1"), 42, 42};
  outage.where.provider = {QStringLiteral("100.64.0.1"), 42, 0};
  span.outages = {outage};
  HistoryDegraded loss;
  loss.runId = 1;
  loss.beganMs = Ms(kLossFrom);
  loss.endedMs = Ms(kLossTo);
  loss.kind = QStringLiteral("loss");
  loss.sent = lossSent;
  loss.failed = lossFailed;
  loss.lossPct = 100.0 * lossFailed / lossSent;
  loss.rttMedianUs = 16'900;
  loss.rttP95Us = 18'700;
  loss.worstLossPct = 13.3;
  loss.worstMedianUs = 17'100;
  HistoryDegraded slow;
  slow.runId = 1;
  slow.beganMs = Ms(kSlowFrom);
  slow.endedMs = Ms(kSlowTo);
  slow.kind = QStringLiteral("latency");
  slow.sent = int(kSlowTo - kSlowFrom);
  slow.failed = 3;
  slow.lossPct = 100.0 * 3 / slow.sent;
  slow.rttMedianUs = 359'400;
  slow.rttP95Us = 431'800;
  slow.worstLossPct = 1.7;
  slow.worstMedianUs = 372'000;
  span.degraded = {loss, slow};
  return span;
}

// The window with the tooltip it shows with the pointer at `ms`.
QImage WithTooltip(GraphWindow& graph, std::int64_t ms, int yShare) {
  auto* canvas = graph.findChild<QWidget*>(QStringLiteral("GraphCanvas"));
  const GraphLayout layout = LayOutGraph(canvas->rect());
  const GraphView v = graph.View();
  const QPoint at(layout.plot.left() + int(v.XOf(ms) * layout.plot.width() / v.width),
                  yShare < 0 ? layout.degradedStrip.center().y()
                             : layout.plot.top() + layout.plot.height() * yShare / 100);
  QTest::mouseMove(canvas, at);
  QHelpEvent help(QEvent::ToolTip, at, canvas->mapToGlobal(at));
  QApplication::sendEvent(canvas, &help);
  QApplication::processEvents();
  QImage image = graph.grab().toImage();
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->inherits("QTipLabel") && w->isVisible()) {
      QPainter p(&image);
      const QPoint place = w->pos() - graph.mapToGlobal(QPoint(0, 0));
      // Just above the pointer, so the band and the clock stay seen, and
      // within the picture.
      const int x = std::clamp(place.x(), 0, std::max(0, image.width() - w->width()));
      const int y = canvas->mapTo(&graph, at).y() - 10 - w->height();
      p.drawPixmap(x, y, w->grab());
    }
  QToolTip::hideText();
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: halvex_graph_screenshots <folder> [dark]\n");
    return 2;
  }
  const QDir out(QDir(QString::fromLocal8Bit(argv[1])).absolutePath());
  const bool dark = argc > 2 && QByteArray(argv[2]) == "dark";
  const QString suffix = dark ? QStringLiteral("-dark") : QString();
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  if (dark) QApplication::setPalette(halvex::test::DarkPalette());

  GraphWindow graph;
  const HistorySpan evening = Evening();
  graph.SetHistorySource([&](const QString&, std::int64_t, std::int64_t, SampleRows) {
    HistoryReadResult read;
    read.span = evening;
    return read;
  });
  graph.SetTimeZone(QTimeZone::utc());
  graph.SetHost(QStringLiteral("provider-gw.example"));
  graph.resize(1100, 520);
  graph.show();
  if (!QTest::qWaitForWindowExposed(&graph)) return 1;
  graph.ShowSpan(Ms(kSeconds), kSeconds * 1000);
  bool saved = WithTooltip(graph, Ms((kLossFrom + kLossTo) / 2), -1)
                   .save(out.filePath(QStringLiteral("halvex-graph-degraded%1.png").arg(suffix)));
  saved = WithTooltip(graph, Ms(kOutageFrom + 20), 30)
              .save(out.filePath(QStringLiteral("halvex-graph-verdict%1.png").arg(suffix))) &&
          saved;
  std::printf("%s\n", saved ? "saved" : "not saved");
  return saved ? 0 : 1;
}
