#pragma once
// The main window: every control of a ping run and their handlers. Start
// Ping runs the whole ping run (PingRun) inside its own handler, yielding to
// the event queue between steps; the window is the run's view.

#include <QButtonGroup>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "about/Version.h"
#include "run/OutageNotices.h"
#include "run/PingRun.h"
#include "run/ProgramState.h"
#include "run/RunEvents.h"
#include "run/RunView.h"
#include "echo/EchoEngine.h"
#include "log/DefaultLogPath.h"
#include "log/LogTarget.h"
#include "platform/Regional.h"
#include "store/UsualRoundTripSeed.h"
#include "window/RunSettingsGlue.h"

namespace Ui {
class HalvexMain;
}

namespace halvex {

class GraphWindow;
class PathWatch;

class HalvexMain : public QWidget, public LogTarget, public RunView {
  Q_OBJECT

 public:
  // Runs the window's load; the engine serves every ping run of the window.
  explicit HalvexMain(EchoEngine& engine, const Regional& regional = Regional::FromCLocale(),
                      QWidget* parent = nullptr);
  ~HalvexMain() override;

  // The timer's handler: public so a test can tick on cue.
  void Timer1Tick() { run_.Tick(); }

  const ProgramState& State() const { return run_.State(); }
  QString Timer1Tag() const { return run_.Timer1Tag(); }
  QTimer& Timer1() { return run_.Timer1(); }
  QButtonGroup& DataType() { return *dataType_; }
  // Records that could not be written yet; tried again every second by the
  // retry timer and at every end of the program.
  qsizetype LogRecordsWaiting() const { return run_.LogRecordsWaiting(); }
  // Runs only while log records are held, idle window or not.
  QTimer& LogRetryTimer() { return run_.LogRetryTimer(); }
  // True once Exit or a close has ended the program.
  bool Ending() const { return run_.Ending(); }
  // What the window's runs tell: add a listener to follow them.
  RunEvents& Events() { return run_.Events(); }
  // The desktop notices of the window's runs.
  const OutageNotices& Notices() const { return notices_; }
  // The window's one graph window, hidden until asked for; it follows the
  // host box and listens to the runs through GraphWindow::Listener().
  GraphWindow& Graph() { return *graph_; }
  // What probes the path during the runs' outages; off until turned on
  // (the program turns it on by the user's setting).
  PathWatch& Path() { return *path_; }
  // The degraded thresholds the window's runs use (the graph window's).
  const DegradedThresholds& DegradedThresholdsInUse() const {
    return run_.DegradedThresholdsInUse();
  }
  // Who the window's runs ask where an outage's path broke (the path
  // watch, unless a test sets another).
  void SetOutageJudge(OutageJudge* judge) { run_.SetOutageJudge(judge); }
  // A run nobody sees (no display, a service) shows no desktop notices.
  void StopDesktopNotices() { run_.Events().Remove(&notices_); }
  // The default log name reserved at load is given back now (when it is
  // still empty) if the runs will not write to it: logging is off or
  // another log was set.
  void GiveBackUnusedDefaultLog();

  // LogTarget: what the log file chooser reads and sets.
  QString LogFileCaption() const override;
  void SetLogFileCaption(const QString& caption) override;
  void SetLogFilePath(const QString& path) override;
  QString LogFilePath() const override;
  void CheckLogFileYesNo() override;
  void SetLogEnabled(bool enabled) override;

  // RunView: the run reads the boxes and shows its figures in them.
  QString HostText() const override;
  QString SizeText() const override;
  QString TimeoutText() const override;
  QString DelayText() const override;
  std::uint8_t PayloadByte() override;
  bool SequencePayload() const override;
  bool StopAfterError() const override;
  bool ConsoleAlert() const override;
  QString UserName() const override;
  bool ShowsEveryGoodCount() const override;
  void ShowBusy(bool busy) override;
  void ShowRunSettings(const QString& size, const QString& timeout, const QString& delay) override;
  void ShowRunning(bool running) override;
  void RememberHost() override;
  void ShowTarget(const QString& host, const QString& address) override;
  void ShowStartTime(const QString& text) override;
  void ShowStopTime(const QString& text) override;
  void ShowStatus(const QString& text) override;
  void ShowMaxRoundTrip(const QString& text) override;
  void ShowGoodCount(const QString& text) override;
  void ShowFailureCount(const QString& text) override;
  void ShowFailureRate(const QString& text) override;
  void ShowBitRate(const QString& text) override;
  void ShowEchoState(EchoState state) override;
  void TidyPayloadByte() override;
  void ShowLogWriteFailure(bool failing, qsizetype held, int lastError) override;
  void ShowStartFailure(const QString& text, const QString& advice) override;
  void ShowCleanupFailure(const QString& text) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Load();
  // Keeps the window wholly on the screen that holds it.
  void KeepOnScreen();

  // Handlers of the controls.
  void IPOnlyClick();
  void TimeOutChange();
  void UserNameChange();
  void ExitButtonClick();
  void Data2SendChange();
  void LogFileYesNoClick();
  void FileSavedClick();
  void SaveLogFileClick();
  void HelpClick();
  void ShowGraphClick();

  // Small pieces several handlers share.
  std::uint8_t ParseHexByteOfBox(const QString& text);
  void LoadHostList();
  QStringList HostEntries() const;
  void ShowHostEntries(const QStringList& entries, int selected);
  void ApplyResolveNames();
  void SetSettingsLocked(bool locked);
  void ShowIdleColours();
  void DescribeEchoState(const QString& state);
  // Keeps the host box one line of printable text, whatever was pasted.
  void HostBoxTextChanged(const QString& text);

  std::unique_ptr<::Ui::HalvexMain> ui;  // the global Ui, not File2Save's halvex::Ui
  std::unique_ptr<GraphWindow> graph_;
  Regional regional_;
  QButtonGroup* dataType_ = nullptr;
  // The default log name created at load for this window alone.
  DefaultLogReservation logReservation_;
  OutageNotices notices_;
  // Made before the run, so it outlives the run that asks it.
  std::unique_ptr<PathWatch> path_;
  PingRun run_;
  // The host's usual round trip from the history, for the relative latency
  // rule from a run's first window.
  UsualRoundTripSeed usualSeed_;
  bool logFailureShown_ = false;  // the log button shows held records
  bool placedOnScreen_ = false;
  bool placedInFrame_ = false;
  bool hostListLocked_ = false;
  QString hostBoxText_;  // the host box's text before the latest change
};

}  // namespace halvex
