#pragma once
// The main window: every control of a ping run, the program state they
// share, and their handlers. Start Ping runs the whole ping run inside its
// own handler, yielding to the event queue between steps.

#include <QButtonGroup>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "about/Version.h"
#include "app/ErrorStreak.h"
#include "app/OutageNotices.h"
#include "app/RunEvents.h"
#include "app/ProgramState.h"
#include "echo/EchoEngine.h"
#include "log/DefaultLogPath.h"
#include "log/LogRecords.h"
#include "log/LogTarget.h"
#include "log/LogWriter.h"
#include "log/OpenLine.h"
#include "platform/Regional.h"

namespace Ui {
class HalvexMain;
}

namespace halvex {

class GraphWindow;
class WatchGap;

class HalvexMain : public QWidget, public LogTarget {
  Q_OBJECT

 public:
  // Runs the window's load; the engine serves every ping run of the window.
  explicit HalvexMain(EchoEngine& engine, const Regional& regional = Regional::FromCLocale(),
                      QWidget* parent = nullptr);
  ~HalvexMain() override;

  // Refreshes the failure rate and appends the run footer when logging.
  void PrintIt();

  // The timer's handler: public so a test can tick on cue.
  void Timer1Tick();

  const ProgramState& State() const { return state_; }
  QString Timer1Tag() const { return timer1Tag_; }
  QTimer& Timer1() { return timer1_; }
  QButtonGroup& DataType() { return *dataType_; }
  // Records that could not be written yet; tried again every second by the
  // retry timer and at every end of the program.
  qsizetype LogRecordsWaiting() const { return logWriter_.Waiting(); }
  // Runs only while log records are held, idle window or not.
  QTimer& LogRetryTimer() { return logRetryTimer_; }
  // True once Exit or a close has ended the program.
  bool Ending() const { return ending_; }
  // What the window's runs tell: add a listener to follow them.
  RunEvents& Events() { return runEvents_; }
  // The desktop notices of the window's runs.
  const OutageNotices& Notices() const { return notices_; }
  // The window's one graph window, hidden until asked for; it follows the
  // host box and listens to the runs through GraphWindow::Listener().
  GraphWindow& Graph() { return *graph_; }
  // A run nobody sees (no display, a service) shows no desktop notices.
  void StopDesktopNotices() { runEvents_.Remove(&notices_); }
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
  void StartPingClick();
  void StopPingClick();
  void Data2SendChange();
  void LogFileYesNoClick();
  void FileSavedClick();
  void SaveLogFileClick();
  void HelpClick();
  void ShowGraphClick();

  // The ping run, in the order it happens.
  struct RunState;
  bool RunStartSequence(RunState& run);
  void StartFailurePath();
  void RunPingLoop(RunState& run);
  void RunPass(RunState& run);
  void EndPhase();
  void OnGoodEchoStreak(RunState& run);
  void OnFailedEchoStreak(RunState& run);
  void CountFailedEcho(RunState& run);
  // What the run tells its listeners.
  void TellRunStarted(const RunState& run, const QDateTime& started);
  void TellEchoCounted(const RunState& run);
  // Once a run that was told started: an outage still open ends with it.
  void TellRunStopped(bool programEnding);
  // After an echo and during a pause: looks for a sleep of the computer or a
  // step of the wall clock since the last look and logs it. A sleep ends an
  // open streak without recovery and restarts the bit rate's second; true
  // when there was one, so the caller drops the echo or restarts the pause.
  bool WatchClocks(WatchGap& watch, ErrorStreak& streak);

  // Small pieces several handlers share.
  std::uint8_t ParseHexByteOfBox(const QString& text);
  void RememberHost();
  void LoadHostList();
  QStringList HostEntries() const;
  void ShowHostEntries(const QStringList& entries, int selected);
  void RefreshFailureRate();
  void ApplyResolveNames();
  void SetSettingsLocked(bool locked);
  void ShowIdleColours();
  void ShowGoodEchoColours();
  void ShowFailedEchoColours();
  void DescribeEchoState(const QString& state);
  QString RunTimeText() const;
  RunParameters CurrentRunParameters() const;
  void AppendLogRecord(const QByteArray& record);
  // At the end of the program: one last try, then what still cannot be
  // written goes to a rescue file, and standard error says where. When even
  // that fails and the user ended the program, a message box says so too.
  void SaveWaitingLogRecords(bool userEnded);
  // True when the program ending now owes the active run its footer.
  bool RunNeedsFooter() const;
  // Starts or stops the retry timer as records are held or not, and shows
  // on the log button whether they are.
  void WatchHeldLogRecords();
  // While log records are held, the log button says so (its fill, and its
  // tooltip with the reason); back to normal once they are written.
  void ShowLogWriteFailure();
  // Keeps the host box one line of printable text, whatever was pasted.
  void HostBoxTextChanged(const QString& text);
  // After a yield: true when Exit or a close ended the program inside it.
  bool EndedDuringYield() const { return ending_; }
  void EndProgram();

  std::unique_ptr<Ui::HalvexMain> ui;
  std::unique_ptr<GraphWindow> graph_;
  EchoEngine& engine_;
  Regional regional_;
  ProgramState state_;
  QTimer timer1_;
  QTimer logRetryTimer_;
  QString timer1Tag_ = QStringLiteral("0");
  QString noFailureRateText_;  // the failure rate as shown with no failures
  QButtonGroup* dataType_ = nullptr;
  LogWriter logWriter_;
  OpenLine openLine_;  // records waiting for the log's open line to close
  // The default log name created at load for this window alone.
  DefaultLogReservation logReservation_;
  bool ending_ = false;
  RunEvents runEvents_;
  OutageNotices notices_;
  RunState* currentRun_ = nullptr;  // the run under way, if any
  bool runTold_ = false;            // a run was told started and not yet stopped
  // The active run has passed the step that writes its header (logging on
  // or not): only such a run gets a footer when the program ends. A run
  // ended inside its start (the name lookup) leaves nothing in the log.
  bool runHeaderPassed_ = false;
  bool logFailureShown_ = false;  // the log button shows held records
  bool placedOnScreen_ = false;
  bool placedInFrame_ = false;
  bool hostListLocked_ = false;
  QString hostBoxText_;  // the host box's text before the latest change
};

}  // namespace halvex
