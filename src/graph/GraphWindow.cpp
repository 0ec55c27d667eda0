#include "graph/GraphWindow.h"

#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <optional>

#include "graph/GraphSettings.h"
#include "graph/GraphText.h"
#include "graph/ThresholdsDialog.h"
#include "path/PathProbeSetting.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/SaveFileDialog.h"
#include "store/HistoryNames.h"

namespace halvex {

namespace {
constexpr std::int64_t kMinute = 60'000, kHour = 60 * kMinute, kDay = 24 * kHour;
constexpr std::int64_t kMinSpanMs = kMinute, kMaxSpanMs = 20 * 366 * kDay;
// The live run's seconds are kept this long; older ones are in the history.
constexpr qsizetype kLiveSecondsKept = 2 * 3600;

// A column of a minute or more draws the same from a row a minute; one of
// an hour or more from a row an hour (a year is 8,760 rows, not 525,600).
SampleRows RowsFor(const GraphView& view) {
  if (view.MsPerColumn() >= double(kHour)) return SampleRows::Hours;
  return view.MsPerColumn() >= double(kMinute) ? SampleRows::Minutes : SampleRows::Every;
}

}  // namespace

// The line under the plot: one line whatever its length, elided where the
// window is too narrow for it, the whole text then in its tooltip. Its width
// is ignored, so it never asks the window for more.
class ReadoutLabel : public QLabel {
 public:
  explicit ReadoutLabel(QWidget* parent) : QLabel(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
  }
  void SetWholeText(const QString& text) {
    whole_ = text;
    Fit();
  }
  const QString& WholeText() const { return whole_; }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QLabel::resizeEvent(e);
    Fit();
  }

 private:
  void Fit() {
    const QString shown =
        fontMetrics().elidedText(whole_, Qt::ElideRight, std::max(0, contentsRect().width()));
    if (shown != text()) setText(shown);
    setToolTip(shown == whole_ ? QString() : whole_);
    setAccessibleDescription(whole_);
  }

  QString whole_;
};

// The plot itself: draws, and turns the pointer, the wheel and drags into
// the window's moves.
class GraphCanvas : public QWidget {
 public:
  explicit GraphCanvas(GraphWindow& window) : QWidget(&window), window_(window) {
    setObjectName(QStringLiteral("GraphCanvas"));
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(320, 200);
    setAccessibleName(QStringLiteral("Latency graph"));
  }

  int ColumnAt(int x) const {
    const QRect plot = LayOutGraph(rect()).plot;
    const int width = window_.reduction_.view.width;
    if (width <= 0 || x < plot.left() || x >= plot.left() + plot.width()) return -1;
    return int(std::int64_t(x - plot.left()) * width / plot.width());
  }

  // Draws the picture again when next painted: whole, or only from a column
  // on (the live end, whose columns are all that changed).
  void Redraw(int firstColumn = 0) {
    if (firstColumn <= 0 || picture_.isNull()) {
      picture_ = QImage();
      update();
      return;
    }
    tailFrom_ = tailFrom_ < 0 ? firstColumn : std::min(tailFrom_, firstColumn);
    update(TailClip(rect(), window_.reduction_, tailFrom_));
  }

  // Where + and - zoom about, as a share of the plot's width: where the
  // wheel would, the pointer, or the middle when the pointer is elsewhere.
  double AnchorShare() const { return pointerX_ ? ShareAt(*pointerX_) : 0.5; }

  // The keys of the plot: the window sends those its other controls leave.
  bool Key(QKeyEvent* e) {
    switch (e->key()) {
      case Qt::Key_Plus:
      case Qt::Key_Equal:
        window_.Zoom(1 / 1.5, AnchorShare());
        return true;
      case Qt::Key_Minus:
        window_.Zoom(1.5, AnchorShare());
        return true;
      case Qt::Key_Left:
        window_.Pan(-window_.spanMs_ / 10);
        return true;
      case Qt::Key_Right:
        window_.Pan(window_.spanMs_ / 10);
        return true;
      default:
        return false;
    }
  }

 protected:
  // The graph is kept as a picture: a second of a live run redraws only its
  // end, the rest is copied (the week's drawing is too dear for each second).
  void paintEvent(QPaintEvent* event) override {
    GraphPaintOptions o;
    o.logScale = window_.LogScale();
    o.colours = GraphColoursFor(palette());
    o.zone = window_.zone_;
    o.hoverColumn = window_.hoverColumn_;
    const GraphReduction& reduction = window_.reduction_;
    const GraphScale scale = ScaleFor(reduction, o.logScale);
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    const bool same = !picture_.isNull() && picture_.size() == pixels &&
                      picture_.devicePixelRatio() == ratio && drawn_.log == o.logScale &&
                      drawn_.plot == o.colours.plot.rgb() && drawn_.zone == o.zone.id() &&
                      drawn_.hover == o.hoverColumn && drawn_.scale.lowMs == scale.lowMs &&
                      drawn_.scale.highMs == scale.highMs;
    if (!same) {
      picture_ = QImage(pixels, QImage::Format_RGB32);
      picture_.setDevicePixelRatio(ratio);
      QPainter p(&picture_);
      PaintGraph(p, rect(), reduction, o);
      drawn_ = {o.logScale, o.colours.plot.rgb(), o.zone.id(), o.hoverColumn, scale};
    } else if (tailFrom_ >= 0) {
      QPainter p(&picture_);
      p.setClipRect(TailClip(rect(), reduction, tailFrom_));
      o.firstColumn = tailFrom_;
      PaintGraph(p, rect(), reduction, o);
    }
    tailFrom_ = -1;
    QPainter p(this);
    const QRect area = event->rect();
    p.drawImage(area, picture_,
                QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio));
  }
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    if (window_.isVisible()) {
      window_.PlaceView();
      window_.Reduce();
    }
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (!Key(e)) QWidget::keyPressEvent(e);
  }
  void mousePressEvent(QMouseEvent* e) override {
    // A click on the plot gives it the keys, whatever had them.
    setFocus(Qt::MouseFocusReason);
    pointerX_ = e->position().x();
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    dragX_ = e->position().x();
    dragging_ = true;
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    pointerX_ = e->position().x();
    if (dragging_ && (e->buttons() & Qt::LeftButton)) {
      const double dx = e->position().x() - dragX_;
      const int width = std::max(1, LayOutGraph(rect()).plot.width());
      const auto byMs = std::int64_t(std::llround(-dx * double(window_.spanMs_) / width));
      if (byMs != 0) {
        dragX_ = e->position().x();
        window_.Pan(byMs);
      }
      return;
    }
    window_.Hover(ColumnAt(int(e->position().x())));
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) dragging_ = false;
  }
  void leaveEvent(QEvent*) override {
    pointerX_.reset();
    window_.Hover(-1);
  }
  void wheelEvent(QWheelEvent* e) override {
    const double steps = e->angleDelta().y() / 120.0;
    if (steps == 0) return;
    window_.Zoom(std::pow(1.25, -steps), ShareAt(e->position().x()));
  }

 private:
  // The share of the plot's width left of `x`; its middle when `x` lies
  // beside the plot (on the scale's labels).
  double ShareAt(double x) const {
    const QRect plot = LayOutGraph(rect()).plot;
    if (x < plot.left() || x >= plot.left() + plot.width()) return 0.5;
    return (x - plot.left()) / std::max(1, plot.width());
  }

  GraphWindow& window_;
  std::optional<double> pointerX_;  // the pointer's x while it is over the plot
  bool dragging_ = false;
  double dragX_ = 0;
  // The picture and what it was drawn with; null: draw it whole.
  QImage picture_;
  struct Drawn {
    bool log = false;
    QRgb plot = 0;
    QByteArray zone;
    int hover = -1;
    GraphScale scale;
  } drawn_;
  int tailFrom_ = -1;  // the first column to draw again; -1: none
};

GraphWindow::GraphWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("GraphWindow"));
  source_ = [](const QString& host, std::int64_t from, std::int64_t to, SampleRows rows) {
    HistoryReadOptions options;
    options.samples = rows;
    return ReadHistorySpan(DefaultHistoryPath(), host, from, to, options);
  };
  auto* layout = new QVBoxLayout(this);
  // The settings of the runs the graph shows, kept in the user's settings.
  thresholds_ = LoadDegradedThresholds();
  menuBar_ = new QMenuBar(this);
  menuBar_->setObjectName(QStringLiteral("GraphMenu"));
  QMenu* settings = menuBar_->addMenu(QStringLiteral("&Settings"));
  settings->setObjectName(QStringLiteral("SettingsMenu"));
  QAction* thresholds = settings->addAction(QStringLiteral("&Thresholds..."));
  thresholds->setObjectName(QStringLiteral("Thresholds"));
  connect(thresholds, &QAction::triggered, this, [this] { ThresholdsClick(); });
  pathProbeAction_ = settings->addAction(QStringLiteral("&Probe the path during outages"));
  pathProbeAction_->setObjectName(QStringLiteral("PathProbe"));
  pathProbeAction_->setCheckable(true);
  pathProbeAction_->setChecked(PathProbeSetting());
  connect(pathProbeAction_, &QAction::toggled, this, [this](bool on) {
    SavePathProbeSetting(on);
    emit PathProbeChanged(on);
  });
  layout->setMenuBar(menuBar_);
  auto* bar = new QHBoxLayout;
  const std::pair<const char*, std::int64_t> presets[] = {
      {"10 minutes", 10 * kMinute}, {"1 hour", kHour}, {"24 hours", kDay}, {"7 days", 7 * kDay}};
  for (const auto& [text, span] : presets) {
    auto* button = new QPushButton(QString::fromLatin1(text), this);
    button->setObjectName(QStringLiteral("Preset ") + QString::fromLatin1(text));
    button->setAccessibleName(QStringLiteral("Show the last ") + QString::fromLatin1(text));
    connect(button, &QPushButton::clicked, this, [this, span = span] { Preset(span); });
    bar->addWidget(button);
  }
  auto* all = new QPushButton(QStringLiteral("All"), this);
  all->setObjectName(QStringLiteral("Preset all"));
  all->setAccessibleName(QStringLiteral("Show all the history"));
  connect(all, &QPushButton::clicked, this, [this] { PresetAll(); });
  bar->addWidget(all);
  followBox_ = new QCheckBox(QStringLiteral("Follow"), this);
  followBox_->setObjectName(QStringLiteral("Follow"));
  followBox_->setToolTip(QStringLiteral(" Keep the right edge at now "));
  followBox_->setChecked(true);
  connect(followBox_, &QCheckBox::toggled, this, [this](bool on) {
    fit_.reset();
    SetFollow(on);
  });
  bar->addWidget(followBox_);
  logBox_ = new QCheckBox(QStringLiteral("Log scale"), this);
  logBox_->setObjectName(QStringLiteral("LogScale"));
  connect(logBox_, &QCheckBox::toggled, this, [this] { canvas_->Redraw(); });
  bar->addWidget(logBox_);
  bar->addStretch();
  auto* save = new QPushButton(QStringLiteral("Save picture..."), this);
  save->setObjectName(QStringLiteral("SavePicture"));
  save->setAccessibleName(QStringLiteral("Save the graph as a picture"));
  connect(save, &QPushButton::clicked, this, [this] { SavePictureClick(); });
  bar->addWidget(save);
  auto* report = new QPushButton(QStringLiteral("Save report..."), this);
  report->setObjectName(QStringLiteral("SaveReport"));
  report->setAccessibleName(QStringLiteral("Save a report of the visible span"));
  connect(report, &QPushButton::clicked, this, [this] {
    const GraphView view = View();
    if (reportSaver_) reportSaver_(this, host_, view.fromMs, view.toMs, wholeDaysBox_->isChecked());
  });
  bar->addWidget(report);
  wholeDaysBox_ = new QCheckBox(QStringLiteral("Whole days"), this);
  wholeDaysBox_->setObjectName(QStringLiteral("WholeDays"));
  wholeDaysBox_->setToolTip(QStringLiteral(" Report the whole days the visible span touches "));
  bar->addWidget(wholeDaysBox_);
  layout->addLayout(bar);

  problem_ = new QLabel(this);
  problem_->setObjectName(QStringLiteral("HistoryProblem"));
  problem_->setWordWrap(true);
  problem_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  problem_->hide();
  layout->addWidget(problem_);

  canvas_ = new GraphCanvas(*this);
  layout->addWidget(canvas_, 1);

  hoverLine_ = new ReadoutLabel(this);
  hoverLine_->setObjectName(QStringLiteral("HoverLine"));
  hoverLine_->setAccessibleName(QStringLiteral("Under the pointer"));
  layout->addWidget(hoverLine_);
  Hover(-1);

  tick_.setInterval(1000);
  connect(&tick_, &QTimer::timeout, this, [this] { Tick(); });
  SetHost(QString());
  resize(1000, 480);
  // As narrow as the buttons allow, never cutting their words.
  setMinimumHeight(320);
}

GraphWindow::~GraphWindow() = default;

bool GraphWindow::PathProbe() const { return pathProbeAction_->isChecked(); }

void GraphWindow::ThresholdsClick() {
  ThresholdsDialog dialog(thresholds_, this);
  if (dialog.exec() != QDialog::Accepted || !dialog.Accepted()) return;
  thresholds_ = *dialog.Accepted();
  SaveDegradedThresholds(thresholds_);
  emit ThresholdsChanged(thresholds_);
}

void GraphWindow::SetHost(const QString& host) {
  const bool changed = host != host_ || windowTitle().isEmpty();
  host_ = host;
  setWindowTitle(QStringLiteral("Halvex graph - ") + host_);
  liveMatches_ = !liveRun_.host.isNull() && liveRun_.host == host_;
  if (changed && isVisible()) {
    OpenOnData();
  } else if (changed) {
    readToMs_ = -1;  // read when shown
  }
}

void GraphWindow::SetHistorySource(HistorySource source) {
  source_ = std::move(source);
  readToMs_ = -1;
  if (isVisible()) {
    EnsureRead(true);
    Reduce();
  }
}

void GraphWindow::ShowHistoryProblem(const QString& text) {
  recordProblem_ = text;
  ShowProblems();
}

void GraphWindow::ShowProblems() {
  QStringList lines;
  for (const QString& text : {recordProblem_, readProblem_})
    if (!text.isEmpty()) lines.append(text);
  problem_->setText(lines.join(QLatin1Char('\n')));
  problem_->setVisible(!lines.isEmpty());
}

GraphView GraphWindow::View() const { return {toMs_ - spanMs_, toMs_, PlotWidth()}; }

bool GraphWindow::LogScale() const { return logBox_->isChecked(); }

void GraphWindow::SetTimeZone(const QTimeZone& zone) {
  zone_ = zone;
  canvas_->Redraw();
}

int GraphWindow::PlotWidth() const { return LayOutGraph(canvas_->rect()).plot.width(); }

std::int64_t GraphWindow::NowMs() const { return halvex::NowMs(); }

void GraphWindow::ShowSpan(std::int64_t toMs, std::int64_t spanMs) {
  fit_.reset();
  SetFollow(false);
  spanMs_ = std::clamp(spanMs, kMinSpanMs, kMaxSpanMs);
  toMs_ = toMs;
  EnsureRead();
  Reduce();
}

void GraphWindow::PlaceView() {
  if (!follow_) return;
  const std::int64_t now = NowMs();
  // The right edge moves by whole columns, so the columns stay put between
  // moves and only the live one is redrawn each second.
  const auto place = [&] {
    const std::int64_t step = std::max<std::int64_t>(1000, spanMs_ / std::max(1, PlotWidth()));
    toMs_ = (now / step + 1) * step;
  };
  place();
  if (!fit_) return;
  // The span grows with the run, up to its bound: when the start it keeps
  // in view would leave it, by what it takes (a column or so), so a long
  // span is not drawn anew each second.
  const std::int64_t length = now - fit_->fromMs;
  if (fit_->capMs > 0 && length >= fit_->capMs) {
    spanMs_ = fit_->capMs;
    fit_.reset();
  } else if (toMs_ - spanMs_ > fit_->fromMs) {
    spanMs_ = FollowedSpan(length);
  } else {
    return;
  }
  place();
}

std::int64_t GraphWindow::FollowedSpan(std::int64_t lengthMs) const {
  // The right edge lies up to a column past now (PlaceView): a column more
  // keeps the start of `lengthMs` in view.
  const std::int64_t length = std::max<std::int64_t>(lengthMs, 0);
  const std::int64_t column =
      std::max<std::int64_t>(1000, length / std::max(1, PlotWidth() - 1) + 1);
  return std::clamp(length + column, kMinSpanMs, kMaxSpanMs);
}

GraphWindow::RunTimes GraphWindow::ReadRunTimes() {
  const std::int64_t now = NowMs();
  // Runs only: where the host's history has data.
  HistoryReadResult read =
      source_ ? source_(host_, 0, now + 1, SampleRows::None) : HistoryReadResult{};
  readProblem_ = read.error;
  ShowProblems();
  RunTimes times;
  if (read.span)
    for (const HistoryRun& run : read.span->runs)
      times.runs.append({run.startedMs, std::max(run.stoppedMs, run.startedMs)});
  if (!liveRun_.host.isNull() && liveMatches_) {
    times.runs.append(
        {liveRun_.startedMs, live_ ? std::max(now, liveRun_.startedMs) : liveRun_.stoppedMs});
    times.live = live_;
  }
  for (const GraphInterval& run : times.runs) {
    times.fromMs = std::min(times.fromMs, run.fromMs);
    times.toMs = std::max(times.toMs, run.toMs);
  }
  return times;
}

void GraphWindow::OpenOnData() {
  fit_.reset();
  const RunTimes times = ReadRunTimes();
  if (times.runs.isEmpty()) {
    // Nothing recorded yet: the last hour, where a run will show.
    spanMs_ = kHour;
    follow_ = false;
    SetFollow(true);
    return;
  }
  // The runs of the last hour of the host's data, from the first of them.
  std::int64_t from = times.toMs;
  for (const GraphInterval& run : times.runs)
    if (run.toMs > times.toMs - kHour) from = std::min(from, run.fromMs);
  const std::int64_t length = times.toMs - from;
  if (times.live) {
    // The run goes on: the last hour once there is an hour of data, until
    // then all of it, growing with the run.
    if (length >= kHour) {
      spanMs_ = kHour;
    } else {
      fit_ = Fit{from, kHour};
      spanMs_ = FollowedSpan(length);
    }
    follow_ = false;
    SetFollow(true);
    return;
  }
  spanMs_ = std::clamp(std::min(length, kHour), kMinSpanMs, kMaxSpanMs);
  SetFollow(false);
  toMs_ = std::max(times.toMs, from + spanMs_);
  EnsureRead(true);
  Reduce();
}

void GraphWindow::EnsureRead(bool force) {
  const GraphView v = View();
  const SampleRows rows = RowsFor(v);
  if (!force && rows == readRows_ && readToMs_ >= readFromMs_ && v.fromMs >= readFromMs_ &&
      v.toMs <= readToMs_)
    return;
  // A span either side, so small moves need no new read.
  const std::int64_t from = v.fromMs - spanMs_;
  const std::int64_t to = std::max(v.toMs, NowMs()) + spanMs_;
  HistoryReadResult read = source_ ? source_(host_, from, to, rows) : HistoryReadResult{};
  readFromMs_ = from;
  readToMs_ = to;
  readRows_ = rows;
  data_ = read.span ? std::move(*read.span) : HistorySpan{};
  readProblem_ = read.error;
  ShowProblems();
  // The live run's seconds that are surely in the history need not be kept.
  if (!liveSamples_.isEmpty() && liveSamples_.size() > kLiveSecondsKept) {
    liveSamples_.erase(liveSamples_.begin(), liveSamples_.end() - kLiveSecondsKept);
    liveTrimmed_ = true;
  }
  MergeLive();
}

void GraphWindow::MergeLive() {
  if (liveRun_.host.isNull() || !liveMatches_) return;
  // The live run as the history has it, if the recorder got it there.
  liveRunId_ = -2;
  for (HistoryRun& run : data_.runs)
    if (run.host == liveRun_.host && std::abs(run.startedMs - liveRun_.startedMs) < 2000) {
      liveRunId_ = run.id;
      run.stopRecorded = liveRun_.stopRecorded;
      run.stoppedMs = std::max(run.stoppedMs, liveRun_.stoppedMs);
    }
  if (liveRunId_ == -2) {
    liveRun_.id = -2;
    auto known = std::find_if(data_.runs.begin(), data_.runs.end(),
                              [](const HistoryRun& run) { return run.id == -2; });
    if (known != data_.runs.end())
      *known = liveRun_;
    else
      data_.runs.append(liveRun_);
  }
  // The events are the newest word: they replace what the history holds of
  // the same seconds, outages and gaps.
  if (!liveSamples_.isEmpty()) {
    // Where the history's rows of the run give way to the events' seconds.
    // While the events hold the run from its start, at their first second:
    // a row reaching into them (a minute, an hour) goes, its seconds are
    // all among them. Once their oldest seconds were let go, the row that
    // holds their first second stays whole and the events give only the
    // seconds after it: each echo is counted once, none lost.
    std::int64_t cut = liveSamples_.front().startS;
    if (liveTrimmed_)
      for (const HistorySample& s : data_.samples)
        if (s.runId == liveRunId_ && s.startS < liveSamples_.front().startS &&
            s.startS + s.spanS > liveSamples_.front().startS)
          cut = std::max(cut, s.startS + std::int64_t(s.spanS));
    data_.samples.removeIf(
        [&](const HistorySample& s) { return s.runId == liveRunId_ && s.startS + s.spanS > cut; });
    for (HistorySample s : liveSamples_) {
      if (s.startS < cut) continue;
      s.runId = liveRunId_;
      data_.samples.append(s);
    }
    std::stable_sort(
        data_.samples.begin(), data_.samples.end(),
        [](const HistorySample& a, const HistorySample& b) { return a.startS < b.startS; });
  }
  data_.outages.removeIf([&](const HistoryOutage& o) { return o.runId == liveRunId_; });
  for (HistoryOutage o : liveOutages_) {
    o.runId = liveRunId_;
    data_.outages.append(o);
  }
  std::stable_sort(
      data_.outages.begin(), data_.outages.end(),
      [](const HistoryOutage& a, const HistoryOutage& b) { return a.startedMs < b.startedMs; });
  data_.gaps.removeIf([&](const HistoryGap& g) { return g.runId == liveRunId_; });
  for (HistoryGap g : liveGaps_) {
    g.runId = liveRunId_;
    data_.gaps.append(g);
  }
  std::stable_sort(data_.gaps.begin(), data_.gaps.end(),
                   [](const HistoryGap& a, const HistoryGap& b) { return a.beganMs < b.beganMs; });
  data_.degraded.removeIf([&](const HistoryDegraded& d) { return d.runId == liveRunId_; });
  for (HistoryDegraded d : liveDegraded_) {
    d.runId = liveRunId_;
    data_.degraded.append(d);
  }
  std::stable_sort(
      data_.degraded.begin(), data_.degraded.end(),
      [](const HistoryDegraded& a, const HistoryDegraded& b) { return a.beganMs < b.beganMs; });
}

GraphReduction GraphWindow::Reduced(const GraphView& view) const {
  GraphReduction r = ReduceSpan(data_, view, NowMs(), live_ ? liveRunId_ : -3);
  AddOpenSpell(r);
  return r;
}

void GraphWindow::AddOpenSpell(GraphReduction& r) const {
  r.degraded.removeIf([](const GraphDegraded& d) { return d.open; });
  if (!openDegraded_ || !liveMatches_ || r.view.width <= 0) return;
  GraphDegraded d;
  d.open = true;
  d.start = *openDegraded_;
  d.fromMs = openDegraded_->began.toMSecsSinceEpoch();
  d.toMs = std::max(d.fromMs, NowMs());
  d.spell.beganMs = d.fromMs;
  d.spell.endedMs = d.toMs;
  d.spell.kind = DegradedKindToken(d.start.kind);
  if (d.fromMs < r.view.toMs && d.toMs >= r.view.fromMs) r.degraded.append(d);
}

void GraphWindow::Reduce() {
  reduction_ = Reduced(View());
  liveChanged_ = false;
  liveReshaped_ = false;
  const QString summary = SpanSummary(host_, reduction_, zone_);
  canvas_->setAccessibleDescription(summary);
  setAccessibleDescription(summary);
  if (hoverColumn_ >= reduction_.view.width) hoverColumn_ = -1;
  Hover(hoverColumn_);
  canvas_->Redraw();
}

void GraphWindow::Tick() {
  const std::int64_t now = NowMs();
  if (liveSecond_ >= 0 && now / 1000 > liveSecond_) CloseLiveSecond();
  const GraphView before = reduction_.view;
  PlaceView();
  const GraphView after = View();
  if (after.fromMs != before.fromMs || after.toMs != before.toMs || after.width != before.width) {
    EnsureRead();
    Reduce();
  } else if (liveReshaped_) {
    Reduce();  // a sleep or an outage may reach far back: all is drawn again
  } else if (live_ || liveChanged_) {
    // Only the live end changed: from the column a second or two ago.
    const int first = std::max(0, after.ColumnOf(now - 3000) - 1);
    ReduceTail(reduction_, data_, now, live_ ? liveRunId_ : -3, first);
    AddOpenSpell(reduction_);
    liveChanged_ = false;
    const QString summary = SpanSummary(host_, reduction_, zone_);
    canvas_->setAccessibleDescription(summary);
    Hover(hoverColumn_);
    canvas_->Redraw(first);
  }
}

void GraphWindow::RunStarted(const RunStart& e) {
  liveReshaped_ = true;
  live_ = true;
  liveRun_ = HistoryRun{};
  liveRun_.id = -2;
  liveRun_.host = e.hostText;
  liveRun_.address = e.address;
  liveRun_.startedMs = e.started.toMSecsSinceEpoch();
  liveRun_.stoppedMs = liveRun_.startedMs;
  liveRun_.stopRecorded = false;
  liveSamples_.clear();
  liveTrimmed_ = false;
  liveOutages_.clear();
  liveGaps_.clear();
  liveDegraded_.clear();
  openDegraded_.reset();
  liveSecond_ = -1;
  liveRoundTrips_.clear();
  liveMatches_ = e.hostText == host_;
  MergeLive();
  liveChanged_ = true;
}

void GraphWindow::EchoCounted(const EchoOutcome& e) {
  const std::int64_t second = e.judged.toMSecsSinceEpoch() / 1000;
  if (second != liveSecond_) {
    CloseLiveSecond();
    liveSecond_ = second;
    liveSample_ = HistorySample{};
    liveSample_.startS = second;
  }
  ++liveSample_.sent;
  if (e.status != 0)
    ++liveSample_.failed;
  else
    liveRoundTrips_.append(e.roundTripUs);
}

void GraphWindow::CloseLiveSecond() {
  if (liveSecond_ < 0) return;
  HistorySample s = liveSample_;
  if (!liveRoundTrips_.isEmpty()) {
    auto middle = liveRoundTrips_.begin() + (liveRoundTrips_.size() - 1) / 2;
    std::nth_element(liveRoundTrips_.begin(), middle, liveRoundTrips_.end());
    s.rttMedianUs = *middle;
    const auto [lo, hi] = std::minmax_element(liveRoundTrips_.cbegin(), liveRoundTrips_.cend());
    s.rttMinUs = *lo;
    s.rttMaxUs = *hi;
  }
  liveRoundTrips_.clear();
  liveSecond_ = -1;
  liveSamples_.append(s);
  if (liveMatches_) {
    s.runId = liveRunId_;
    // After every sample read so far, unless another run of the host is newer.
    auto at = std::upper_bound(data_.samples.begin(), data_.samples.end(), s.startS,
                               [](std::int64_t t, const HistorySample& x) { return t < x.startS; });
    data_.samples.insert(at, s);
  }
  liveChanged_ = true;
}

void GraphWindow::OutageStarted(const OutageStart& e) {
  liveReshaped_ = true;
  HistoryOutage o;
  o.startedMs = e.started.toMSecsSinceEpoch();
  o.status = e.status;
  o.statusText = e.statusText;
  liveOutages_.append(o);
  MergeLive();
  liveChanged_ = true;
}

void GraphWindow::OutageEnded(const OutageEnd& e) {
  liveReshaped_ = true;
  for (auto it = liveOutages_.rbegin(); it != liveOutages_.rend(); ++it)
    if (!it->endedMs) {
      it->endedMs = e.ended.toMSecsSinceEpoch();
      it->endKind = OutageEndName(e.kind);
      it->failed = e.failedEchoes;
      it->where = e.where;
      break;
    }
  MergeLive();
  liveChanged_ = true;
}

void GraphWindow::WatchGapFound(const WatchGapSeen& e) {
  liveReshaped_ = true;
  liveGaps_.append(
      {-2, WatchGapName(e.kind), e.began.toMSecsSinceEpoch(), e.ended.toMSecsSinceEpoch()});
  MergeLive();
  liveChanged_ = true;
}

void GraphWindow::DegradedBegan(const DegradedStart& e) {
  liveReshaped_ = true;
  openDegraded_ = e;
  liveChanged_ = true;
}

void GraphWindow::DegradedEnded(const DegradedSpell& e) {
  liveReshaped_ = true;
  openDegraded_.reset();
  if (e.kept) {
    HistoryDegraded d;
    d.beganMs = e.began.toMSecsSinceEpoch();
    d.endedMs = e.ended.toMSecsSinceEpoch();
    d.kind = DegradedKindToken(e.kind);
    d.sent = e.sent;
    d.failed = e.failed;
    d.lossPct = e.lossPct;
    d.rttMedianUs = e.rttMedianUs;
    d.rttP95Us = e.rttP95Us;
    d.worstLossPct = e.worstLossPct;
    d.worstMedianUs = e.worstMedianUs;
    d.where = e.where;
    liveDegraded_.append(d);
  }
  MergeLive();
  liveChanged_ = true;
}

void GraphWindow::RunStopped(const RunStop& e) {
  CloseLiveSecond();
  live_ = false;
  // A spell the run did not end is not known to have lasted a window.
  openDegraded_.reset();
  liveRun_.stoppedMs = e.stopped.toMSecsSinceEpoch();
  liveRun_.stopRecorded = true;
  liveRun_.total = e.total;
  liveRun_.answered = e.answered;
  liveRun_.failed = e.failed;
  for (HistoryRun& run : data_.runs)
    if (run.id == liveRunId_) {
      run.stoppedMs = liveRun_.stoppedMs;
      run.stopRecorded = true;
    }
  liveChanged_ = true;
  if (isVisible()) Reduce();
}

void GraphWindow::Preset(std::int64_t spanMs) {
  fit_.reset();
  spanMs_ = std::clamp(spanMs, kMinSpanMs, kMaxSpanMs);
  follow_ = false;  // so SetFollow places the view anew
  SetFollow(true);
}

void GraphWindow::PresetAll() {
  fit_.reset();
  const RunTimes times = ReadRunTimes();
  if (times.runs.isEmpty()) return Preset(kHour);
  if (times.live) {
    // From the first run's start to now, and on as the run goes.
    fit_ = Fit{times.fromMs, 0};
    spanMs_ = FollowedSpan(times.toMs - times.fromMs);
    follow_ = false;
    SetFollow(true);
    return;
  }
  // Exactly from the first run's start to the last one's end.
  spanMs_ = std::clamp(times.toMs - times.fromMs, kMinSpanMs, kMaxSpanMs);
  SetFollow(false);
  toMs_ = times.fromMs + spanMs_;
  EnsureRead();
  Reduce();
}

void GraphWindow::SetFollow(bool on) {
  follow_ = on;
  if (followBox_->isChecked() != on) {
    const QSignalBlocker block(followBox_);
    followBox_->setChecked(on);
  }
  if (on) {
    PlaceView();
    EnsureRead();
    Reduce();
  }
}

void GraphWindow::Zoom(double factor, double anchorShare) {
  fit_.reset();
  const std::int64_t span =
      std::clamp(std::int64_t(std::llround(double(spanMs_) * factor)), kMinSpanMs, kMaxSpanMs);
  if (span == spanMs_) return;
  if (!follow_) {
    // The time under the pointer stays under it.
    const double anchor = double(toMs_ - spanMs_) + anchorShare * double(spanMs_);
    toMs_ = std::int64_t(std::llround(anchor + (1.0 - anchorShare) * double(span)));
  }
  spanMs_ = span;
  PlaceView();
  EnsureRead();
  Reduce();
}

void GraphWindow::Pan(std::int64_t byMs) {
  fit_.reset();
  if (follow_) SetFollow(false);
  toMs_ += byMs;
  EnsureRead();
  Reduce();
}

void GraphWindow::keyPressEvent(QKeyEvent* event) {
  // Keys the focused control left to the window move the plot as its own do.
  if (!canvas_->Key(event)) QWidget::keyPressEvent(event);
}

void GraphWindow::Hover(int column) {
  const bool moved = column != hoverColumn_;
  hoverColumn_ = column;
  const QString text = HoverText(reduction_, column, zone_);
  hoverLine_->SetWholeText(text.isEmpty()
                               ? QStringLiteral("Point at the graph for its figures. Zoom: wheel, "
                                                "+ and -. Move: drag, Left and Right.")
                               : text);
  QStringList tips;
  if (const GraphOutage* outage = column >= 0 ? OutageAtColumn(reduction_, column) : nullptr)
    tips.append(OutageTooltip(*outage, zone_));
  if (const GraphDegraded* spell = DegradedAtColumn(reduction_, column))
    tips.append(DegradedText(*spell, zone_));
  canvas_->setToolTip(tips.join(u'\n'));
  if (moved) canvas_->Redraw();
}

QString GraphWindow::HoverLine() const { return hoverLine_->WholeText(); }

bool GraphWindow::SavePicture(const QString& path) const {
  const QSize graphSize = canvas_->size().expandedTo(QSize(320, 200));
  const QString title = PictureTitle(host_, View(), zone_);
  const GraphPictureLayout layout = LayOutGraphPicture(graphSize, title);
  GraphReduction reduction = reduction_;
  const int width = LayOutGraph(layout.graph).plot.width();
  if (reduction.view.width != width) {
    GraphView view = View();
    view.width = width;
    reduction = Reduced(view);
  }
  QImage image(layout.size, QImage::Format_RGB32);
  QPainter p(&image);
  GraphPaintOptions o;
  o.logScale = LogScale();
  o.colours = GraphColoursFor(palette());
  o.zone = zone_;
  PaintGraphPicture(p, layout, title, reduction, o);
  p.end();
  return image.save(path, "PNG");
}

void GraphWindow::SavePictureClick() {
  const QString stamp =
      QDateTime::fromMSecsSinceEpoch(toMs_, zone_).toString(QStringLiteral("yyyy-MM-dd-HHmm"));
  QString name = QStringLiteral("halvex-graph-") + host_ + QLatin1Char('-') + stamp;
  name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
  QString path = AskSaveFileName(this, QStringLiteral("Save picture"),
                                 QDir::home().filePath(name + QStringLiteral(".png")),
                                 QStringLiteral("PNG pictures (*.png)"));
  if (path.isEmpty()) return;
  if (!path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) path += QStringLiteral(".png");
  if (!SavePicture(path))
    ShowMessage(QStringLiteral("The picture could not be saved: ") + path,
                MessageIcon::Exclamation);
}

void GraphWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  OpenOnData();
  tick_.start();
  canvas_->setFocus();
}

void GraphWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  tick_.stop();
}

}  // namespace halvex
