#pragma once
// The latency and outage graph of one host: every run of it in the history,
// the live run included. The history is read only when the visible span
// moves past what was read; the live run's echoes come as run events and
// are added once a second.

#include <QString>
#include <QTimeZone>
#include <QTimer>
#include <QVector>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

#include "graph/GraphBuckets.h"
#include "graph/GraphPainter.h"
#include "run/RunEvents.h"
#include "store/HistoryReader.h"

class QAction;
class QCheckBox;
class QLabel;
class QMenuBar;
class QPushButton;

namespace halvex {

class GraphCanvas;
class ReadoutLabel;

class GraphWindow : public QWidget, private RunListener {
  Q_OBJECT

 public:
  // Reads `host`'s history in [fromMs, toMs), its samples as `rows` asks:
  // a row a minute once a pixel column spans a minute or more, a row an
  // hour once it spans an hour.
  using HistorySource = std::function<HistoryReadResult(const QString& host, std::int64_t fromMs,
                                                        std::int64_t toMs, SampleRows rows)>;

  explicit GraphWindow(QWidget* parent = nullptr);
  ~GraphWindow() override;

  // The host in the main window's host box; the title follows it.
  void SetHost(const QString& host);
  QString Host() const { return host_; }
  // Where the history comes from; the user's database by default.
  void SetHistorySource(HistorySource source);
  // The recorder's word on what it could not record; empty clears it.
  void ShowHistoryProblem(const QString& text);
  // What "Save report..." does with the host and the visible span (or the
  // whole days it touches, when the user chose so); the main window sets it.
  using ReportSaver = std::function<void(QWidget* parent, const QString& host, std::int64_t fromMs,
                                         std::int64_t toMs, bool wholeDays)>;
  void SetReportSaver(ReportSaver saver) { reportSaver_ = std::move(saver); }

  // What the run tells the graph: add it to the run's events.
  RunListener* Listener() { return this; }

  // The settings of the window's runs that its menu keeps (Settings,
  // Thresholds... and Probe the path during outages): read from the user's
  // settings at the start, saved there when changed, and told through the
  // signals below so the main window applies them to its run.
  DegradedThresholds Thresholds() const { return thresholds_; }
  bool PathProbe() const;
  // Opens the Thresholds dialog, as the menu does.
  void ThresholdsClick();

  // The visible span and the view's state, for tests and the picture.
  GraphView View() const;
  const GraphReduction& Reduction() const { return reduction_; }
  bool Following() const { return follow_; }
  bool LogScale() const;
  void SetTimeZone(const QTimeZone& zone);
  // Shows [toMs - spanMs, toMs); following stops.
  void ShowSpan(std::int64_t toMs, std::int64_t spanMs);
  // The once-a-second update: public so a test can tick on cue.
  void Tick();
  // The hover line's text.
  QString HoverLine() const;
  // Saves the visible span as a PNG picture; false when it could not.
  bool SavePicture(const QString& path) const;

 signals:
  void ThresholdsChanged(const halvex::DegradedThresholds& thresholds);
  void PathProbeChanged(bool on);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  friend class GraphCanvas;

  // RunListener
  void RunStarted(const RunStart& e) override;
  void EchoCounted(const EchoOutcome& e) override;
  void OutageStarted(const OutageStart& e) override;
  void OutageEnded(const OutageEnd& e) override;
  void WatchGapFound(const WatchGapSeen& e) override;
  void DegradedBegan(const DegradedStart& e) override;
  void DegradedEnded(const DegradedSpell& e) override;
  void RunStopped(const RunStop& e) override;

  void Preset(std::int64_t spanMs);
  void PresetAll();
  void SetFollow(bool on);
  void Zoom(double factor, double anchorShare);
  void Pan(std::int64_t byMs);
  void SavePictureClick();
  // Puts the view where it belongs: at now while following.
  void PlaceView();
  // The span that shows `lengthMs` up to now while following.
  std::int64_t FollowedSpan(std::int64_t lengthMs) const;
  // When the host's runs watched, the live one included (to now).
  struct RunTimes {
    QList<GraphInterval> runs;
    std::int64_t fromMs = std::numeric_limits<std::int64_t>::max();
    std::int64_t toMs = std::numeric_limits<std::int64_t>::min();
    bool live = false;  // the host's live run goes on
  };
  RunTimes ReadRunTimes();
  // The span a newly shown graph (or a new host) opens on: the host's last
  // hour of data, or all of it when it has less.
  void OpenOnData();
  // Reads the history again when the view left what was read.
  void EnsureRead(bool force = false);
  // Adds the live run to what was read.
  void MergeLive();
  void Reduce();
  // ReduceSpan with the live spell still going added.
  GraphReduction Reduced(const GraphView& view) const;
  void AddOpenSpell(GraphReduction& reduction) const;
  void Hover(int column);
  void ShowProblems();
  void CloseLiveSecond();
  std::int64_t NowMs() const;
  int PlotWidth() const;

  HistorySource source_;
  ReportSaver reportSaver_;
  QCheckBox* wholeDaysBox_ = nullptr;
  QString host_;
  QTimeZone zone_ = QTimeZone::systemTimeZone();
  std::int64_t toMs_ = 0;
  std::int64_t spanMs_ = 3600 * 1000;
  bool follow_ = true;
  // While following, the span grows from `fromMs` with the run, up to
  // `capMs` (0: no bound), until the user picks a span.
  struct Fit {
    std::int64_t fromMs = 0, capMs = 0;
  };
  std::optional<Fit> fit_;

  // What was read, with the live run merged in.
  HistorySpan data_;
  std::int64_t readFromMs_ = 0, readToMs_ = -1;
  SampleRows readRows_ = SampleRows::Every;
  GraphReduction reduction_;
  int hoverColumn_ = -1;
  QString readProblem_, recordProblem_;

  // The live run, as its events told it.
  bool live_ = false;
  bool liveMatches_ = false;  // its host is the graph's
  std::int64_t liveRunId_ = -2;
  HistoryRun liveRun_;
  QList<HistorySample> liveSamples_;
  bool liveTrimmed_ = false;  // its oldest seconds were let go
  QList<HistoryOutage> liveOutages_;
  QList<HistoryGap> liveGaps_;
  QList<HistoryDegraded> liveDegraded_;       // its spells that ended and were kept
  std::optional<DegradedStart> openDegraded_;  // its spell still going
  std::int64_t liveSecond_ = -1;  // the second being gathered
  HistorySample liveSample_;
  QVector<std::int64_t> liveRoundTrips_;
  bool liveChanged_ = false;
  bool liveReshaped_ = false;  // more than the live end changed: draw all again

  GraphCanvas* canvas_ = nullptr;
  ReadoutLabel* hoverLine_ = nullptr;
  QLabel* problem_ = nullptr;
  QCheckBox* followBox_ = nullptr;
  QCheckBox* logBox_ = nullptr;
  QMenuBar* menuBar_ = nullptr;
  QAction* pathProbeAction_ = nullptr;
  DegradedThresholds thresholds_;
  QTimer tick_;
};

}  // namespace halvex
