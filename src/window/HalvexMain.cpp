// The main window: load, lifecycle and the small input handlers. The ping
// run itself is in PingRun.cpp, the log controls in LogControls.cpp.
#include "window/HalvexMain.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <algorithm>
#include <cstdio>

#include "about/HalvexAbout.h"
#include "about/Pictures.h"
#include "window/ControlNames.h"
#include "window/GraphReport.h"
#include "run/PayloadPatterns.h"
#include "run/RunSettings.h"
#include "store/HistoryReader.h"
#include "window/ScreenPlacement.h"
#include "window/WindowHelpers.h"
#include "graph/GraphWindow.h"
#include "path/PathWatch.h"
#include "hosts/HostList.h"
#include "hosts/HostText.h"
#include "log/DefaultLogPath.h"
#include "log/RescueFile.h"
#include "platform/Clock.h"
#include "platform/FileServices.h"
#include "platform/MessageBox.h"
#include "platform/SessionEndSignals.h"
#include "platform/Yield.h"
#include "ui_HalvexMain.h"
#include "widgets/CaptionFit.h"
#include "widgets/ReadablePalette.h"
#include "widgets/StyleFallback.h"
#include "widgets/ValueFit.h"

namespace halvex {

HalvexMain::HalvexMain(EchoEngine& engine, const Regional& regional, QWidget* parent)
    : QWidget(parent),
      regional_(regional),
      notices_(regional),
      path_(std::make_unique<PathWatch>()),
      run_(engine, *this, regional),
      usualSeed_(run_, DefaultHistoryPath()) {
  run_.Events().Add(&usualSeed_);
  run_.Events().Add(&notices_);
  // Off by default: a window driven by a scripted engine probes no network.
  path_->SetEnabled(false);
  run_.Events().Add(path_.get());
  run_.SetOutageJudge(path_.get());
  InitPictures();
  ui = std::make_unique<Ui::HalvexMain>();
  ui->setupUi(this);
  // The form is laid out in pixels for an 11-pixel font; a narrow face keeps
  // every caption inside its place on today's wider desktop fonts, and where
  // that face is missing a font in which they all still fit is taken. Start
  // and Stop Ping keep only their bold from the form and follow that font.
  FitFormFont(*this, FormFont(),
              {{ui->Label1, QStringLiteral("IP / Host Name :")},
               {ui->Label1, QStringLiteral("IP Address Only :")}});
  KeepPaletteReadable(*this);
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(606, 287);
  move(316, 50);
  KeepOnScreen();

  ui->IPList->installEventFilter(this);
  if (QLineEdit* edit = ui->IPList->lineEdit()) edit->installEventFilter(this);
  // The box runs exactly what was typed or picked: Qt's default completer
  // would complete inline and fold case (localhost becoming LOCALHOST).
  ui->IPList->setCompleter(nullptr);
  DrawAsFormed(*ui->IPList);

  dataType_ = new QButtonGroup(this);
  dataType_->setObjectName(QStringLiteral("DataType"));
  dataType_->addButton(ui->DataType0, 0);
  dataType_->addButton(ui->DataType1, 1);

  // Read-only boxes that the program writes: grey, with the plain arrow.
  // Where the form fixes a fill it fixes the text too (black), so a dark
  // theme's light text never lands on the form's light grey.
  for (QLineEdit* box : {ui->HostIp, ui->GoodPing, ui->BadPing, ui->Percentage, ui->PingRate,
                         ui->PingStatus, ui->MaxReplyTime, ui->StartTime, ui->StopTime}) {
    box->setCursor(Qt::ArrowCursor);
    box->setFocusPolicy(Qt::NoFocus);
    // Screen readers announce them as read-only; setText still writes them.
    box->setReadOnly(true);
    SetBoxColours(box, Colours::LightGrey, Colours::Black);
    // A value wider than its box (a date under some regional settings)
    // shows whole in a narrower font rather than losing its start.
    DrawByFusion(*box);
    KeepValueWhole(*box);
  }
  SetBoxColours(ui->StartTime, Colours::Grey, Colours::Black);
  SetBoxColours(ui->StopTime, Colours::Grey, Colours::Black);
  // The theme's highlight colour, darkened where it would be unreadable on
  // the grey (many themes pick a light highlight).
  const QColor highlight =
      ReadableOn(palette().color(QPalette::Highlight), Colours::LightGrey, kDrawnTextRatio);
  SetBoxColours(ui->Percentage, Colours::LightGrey, highlight);
  SetBoxColours(ui->PingRate, Colours::LightGrey, highlight);
  NameMainWindowControls(*this, *ui);
  ShowIdleColours();
  ui->DataSequence->setAutoFillBackground(true);
  {
    QPalette p = ui->DataSequence->palette();
    p.setColor(QPalette::Window, Colours::LightGrey);
    p.setColor(QPalette::WindowText, Colours::Black);
    ui->DataSequence->setPalette(p);
  }
  {
    QPalette p = ui->FileSaved->palette();
    p.setColor(QPalette::Button, Colours::LogButton);
    p.setColor(QPalette::ButtonText, Colours::Black);
    ui->FileSaved->setPalette(p);
    ui->FileSaved->setAutoFillBackground(true);
    DrawAsFormed(*ui->FileSaved);
    const QPixmap pointer(QStringLiteral(":/pictures/bookpointer.png"));
    if (!pointer.isNull()) ui->FileSaved->setCursor(QCursor(pointer, 0, 0));
  }

  connect(ui->IPOnly, &QCheckBox::toggled, this, [this] { IPOnlyClick(); });
  connect(ui->TimeOut, &QLineEdit::textChanged, this, [this] { TimeOutChange(); });
  connect(ui->UserName, &QLineEdit::textChanged, this, [this] { UserNameChange(); });
  connect(ui->Data2Send, &QLineEdit::textChanged, this, [this] { Data2SendChange(); });
  connect(ui->LogFileYesNo, &QCheckBox::toggled, this, [this] { LogFileYesNoClick(); });
  connect(ui->ExitButton, &QPushButton::clicked, this, [this] { ExitButtonClick(); });
  connect(ui->StartPing, &QPushButton::clicked, this, [this] { run_.Start(); });
  connect(ui->StopPing, &QPushButton::clicked, this, [this] { run_.Stop(); });
  connect(ui->FileSaved, &QPushButton::clicked, this, [this] { FileSavedClick(); });
  connect(ui->SaveLogFile, &QPushButton::clicked, this, [this] { SaveLogFileClick(); });
  connect(ui->Help, &QPushButton::clicked, this, [this] { HelpClick(); });
  graph_ = std::make_unique<GraphWindow>();
  // The graph draws the live run from what the run tells, not from the window.
  run_.Events().Add(graph_->Listener());
  graph_->SetReportSaver(SaveGraphReport);
  // The settings the graph window's menu keeps are the runs' too.
  ApplyDegradedThresholds(run_, notices_, graph_->Thresholds());
  connect(graph_.get(), &GraphWindow::ThresholdsChanged, this,
          [this](const DegradedThresholds& t) { ApplyDegradedThresholds(run_, notices_, t); });
  // The program turns the path watch on by the setting at its start; the
  // graph window's check turns it on and off from then on.
  connect(graph_.get(), &GraphWindow::PathProbeChanged, path_.get(), &PathWatch::SetEnabled);
  connect(ui->ShowGraph, &QPushButton::clicked, this, [this] { ShowGraphClick(); });
  connect(ui->IPList, &QComboBox::currentTextChanged, this, [this](const QString& host) {
    if (graph_->isVisible()) graph_->SetHost(host);
  });
  auto* graphKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_G), this);
  connect(graphKey, &QShortcut::activated, this, [this] { ShowGraphClick(); });
  if (QLineEdit* edit = ui->IPList->lineEdit())
    connect(edit, &QLineEdit::textChanged, this,
            [this](const QString& text) { HostBoxTextChanged(text); });

  Load();
  ui->IPList->setFocus();
}

HalvexMain::~HalvexMain() {
  // The window destroyed during a run still leaves its footer, once.
  if (!run_.Ending() && run_.NeedsFooter()) run_.WriteFooterAtEnd();
  run_.SaveWaitingLogRecords();
  logReservation_.Release();
}

void HalvexMain::Load() {
  run_.State().TooManyErrors = false;
  ApplyResolveNames();
  setWindowTitle(QStringLiteral("Halvex   V") + kVersionText);
  run_.State().BaseCaption = windowTitle();
  run_.State().LogEnabled = false;
  ui->StartPing->setVisible(true);
  ui->StopPing->setVisible(false);
  ui->DataType0->setChecked(true);
  ui->NetSend->setToolTip(QStringLiteral(" Check to send message to the 'User' while more then ") +
                          QString::number(kAlertThreshold) +
                          QStringLiteral(" errors will continuously occur "));
  // From here on nothing that fails stops the load: a missing host list or an
  // unreadable folder only leaves its default in place.
  LoadHostList();
  // A folder where the log cannot be made (a terminal in /, a mounted
  // share) sends the default log to the state folder, and the button shows
  // where it really is.
  SetLogFileCaption(logReservation_.Reserve(CurrentDirectory(), RescueFolder()));
  run_.State().LogFilePath = LogFileCaption();
  run_.State().LogEnabled = true;
}

void HalvexMain::ApplyResolveNames() {
  run_.State().ResolveNames = !ui->IPOnly->isChecked();
  ui->Label6->setVisible(run_.State().ResolveNames);
  ui->HostIp->setVisible(run_.State().ResolveNames);
  ui->Label1->setText(run_.State().ResolveNames ? QStringLiteral("IP / Host Name :")
                                                : QStringLiteral("IP Address Only :"));
  NameFromBuddy(*ui->Label1);
}

void HalvexMain::IPOnlyClick() {
  ApplyResolveNames();
  ui->IPList->setToolTip(run_.State().ResolveNames
                             ? QStringLiteral(" Enter a Host name or IP address ")
                             : QStringLiteral(" Enter an IP address "));
}

void HalvexMain::TimeOutChange() {
  const std::int16_t timeout = NormalisedTimeOut(ui->TimeOut->text());
  SetBoxText(ui->TimeOut, QString::number(timeout));
  run_.SetTimeout(timeout);
}

void HalvexMain::UserNameChange() { ui->NetSend->setChecked(!ui->UserName->text().isEmpty()); }

void HalvexMain::ExitButtonClick() {
  run_.State().PingRunning = false;
  close();
}

void HalvexMain::closeEvent(QCloseEvent* event) {
  if (run_.Ending()) {
    event->accept();
    return;
  }
  const QStringList lost = run_.EndProgram();
  // Standard error is not seen by a user who started the program from the
  // menu: a loss is shown before the program ends. A session end is a close
  // too, but nothing may hold up a logout.
  if (!SessionEndReceived() && !lost.isEmpty())
    ShowMessage(lost.join(QStringLiteral("\n\n")), MessageIcon::Exclamation);
  // A default log that never got a record is not left behind.
  logReservation_.Release();
  QCoreApplication::quit();
  event->accept();
}

void HalvexMain::KeepOnScreen() {
  const QRect frame = frameGeometry();
  QScreen* screen = QGuiApplication::screenAt(frame.center());
  if (!screen) screen = QGuiApplication::screenAt(frame.topLeft());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect available = WhollyOnScreen(screen->availableGeometry(), screen->devicePixelRatio());
  const QPoint place = PlaceInside(frame, available);
  if (place != frame.topLeft()) move(place);
}

void HalvexMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Placed before it first shows, from its client area; placed again once
  // the window system has shown it, when the window manager's border (a
  // few pixels each side) is part of the frame.
  if (!event->spontaneous() && !placedOnScreen_) {
    placedOnScreen_ = true;
    KeepOnScreen();
  } else if (event->spontaneous() && !placedInFrame_) {
    placedInFrame_ = true;
    KeepOnScreen();
  }
}

void HalvexMain::keyPressEvent(QKeyEvent* event) {
  // Enter presses the focused push button, as on every desktop; elsewhere
  // it presses the default button. Esc presses the cancel button. A push
  // button lets Enter through to its window outside a dialog, so it lands here.
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (auto* focused = qobject_cast<QPushButton*>(focusWidget());
          focused && focused->isVisible() && focused->isEnabled()) {
        focused->click();
        return;
      }
      if (!ui->StartPing->isHidden() && ui->StartPing->isEnabled()) {
        ui->StartPing->click();
        return;
      }
      break;
    case Qt::Key_Escape:
      if (!ui->StopPing->isHidden() && ui->StopPing->isEnabled()) {
        ui->StopPing->click();
        return;
      }
      break;
    default:
      break;
  }
  QWidget::keyPressEvent(event);
}

void HalvexMain::ShowGraphClick() {
  graph_->SetHost(ui->IPList->currentText());
  graph_->show();
  graph_->raise();
  graph_->activateWindow();
}

void HalvexMain::Data2SendChange() {
  run_.SetPayloadByte(ParseHexByteOfBox(ui->Data2Send->text()));
}

std::uint8_t HalvexMain::ParseHexByteOfBox(const QString& text) {
  const std::uint8_t value = ParseHexByte(text);
  if (value == 0) SetBoxText(ui->Data2Send, QStringLiteral("0"));
  return value;
}

QStringList HalvexMain::HostEntries() const {
  QStringList entries;
  for (int i = 0; i < ui->IPList->count(); ++i) entries.append(ui->IPList->itemText(i));
  return entries;
}

void HalvexMain::ShowHostEntries(const QStringList& entries, int selected) {
  ui->IPList->clear();
  ui->IPList->addItems(entries);
  ui->IPList->setCurrentIndex(selected);
}

void HalvexMain::LoadHostList() {
  QStringList entries = HostEntries();
  ReadHostList(entries);
  ShowHostEntries(entries, 0);
}

void HalvexMain::HostBoxTextChanged(const QString& text) {
  QLineEdit* edit = ui->IPList->lineEdit();
  if (std::none_of(text.begin(), text.end(), IsHostControl)) {
    hostBoxText_ = text;
    return;
  }
  // A paste (or a picked entry) brought a line break or a control character:
  // keep what stands before the first line break of the inserted part.
  const HostBoxEdit clean = CleanHostBoxEdit(hostBoxText_, text, edit->cursorPosition());
  edit->setText(clean.text);  // runs this handler again, with clean text
  edit->setCursorPosition(clean.cursor);
}

void HalvexMain::SetSettingsLocked(bool locked) {
  ui->SaveLogFile->setEnabled(!locked);
  ui->IPOnly->setEnabled(!locked);
  ui->Bytes2Send->setReadOnly(locked);
  ui->TimeOut->setReadOnly(locked);
  ui->DelayCount->setReadOnly(locked);
  if (QLineEdit* edit = ui->IPList->lineEdit()) edit->setReadOnly(locked);
  hostListLocked_ = locked;
}

bool HalvexMain::eventFilter(QObject* watched, QEvent* event) {
  // A locked host list keeps its host: no drop-down, no wheel, no arrow keys.
  if (hostListLocked_ && (watched == ui->IPList || watched == ui->IPList->lineEdit())) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
        return true;
      case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp ||
            key == Qt::Key_PageDown || key == Qt::Key_F4 || key == Qt::Key_Home ||
            key == Qt::Key_End)
          return true;
        break;
      }
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void HalvexMain::ShowIdleColours() {
  SetBoxColours(ui->GoodPing, Colours::LightGrey, Colours::GreenOnGrey);
  SetBoxColours(ui->BadPing, Colours::LightGrey, Colours::RedOnGrey);
  DescribeEchoState(EchoStateText::Idle);
}

void HalvexMain::DescribeEchoState(const QString& state) {
  // What the colours show, for those who cannot see them; unchanged text
  // costs nothing, so the ping loop may call this at every echo.
  for (QLineEdit* box : {ui->GoodPing, ui->BadPing})
    if (box->accessibleDescription() != state) box->setAccessibleDescription(state);
}

void HalvexMain::HelpClick() { ShowAboutDialog(this); }

}  // namespace halvex
