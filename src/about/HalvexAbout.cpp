#include "about/HalvexAbout.h"

#include <QLabel>
#include <QPushButton>

#include "about/Pictures.h"
#include "about/SystemInfo.h"
#include "about/Version.h"
#include "widgets/CaptionFit.h"
#include "widgets/ReadablePalette.h"
#include "platform/MessageBox.h"
#include "ui_HalvexAbout.h"

namespace halvex {

namespace {
const Registry& MachineRegistry() {
  static const SystemRegistry registry;
  return registry;
}

// The title is drawn as a 9.75 point font over 8.25 point text.
constexpr qreal kTitleScale = 9.75 / 8.25;

// The dialog's face: the light grey of a classic dialog.
const QColor kFormFace(240, 240, 240);
}  // namespace

HalvexAbout::HalvexAbout(QWidget* owner)
    : QDialog(owner), ui_(std::make_unique<Ui::HalvexAbout>()), registry_(&MachineRegistry()) {
  InitPictures();
  ui_->setupUi(this);
  KeepPaletteReadable(*this);
  // A fixed border with a close box only: no resizing, minimising or maximising.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(size());

  ui_->picIcon->setPixmap(QPixmap(kIconPicture));
  ui_->picIcon->resize(ui_->picIcon->pixmap().size());
  ui_->Image1->setPixmap(QPixmap(kBannerPicture));

  // The dialog keeps the desktop's font where its captions fit, else a
  // condensed or smaller one.
  FitFormFont(*this, font());
  QFont titleFont = ui_->lblTitle->font();
  titleFont.setBold(true);
  titleFont.setPointSizeF(titleFont.pointSizeF() * kTitleScale);
  ui_->lblTitle->setFont(titleFont);
  // The labels' text is black, so the dialog fixes the fill behind it too:
  // on a dark theme black text would land on dark grey.
  {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kFormFace);
    setPalette(palette);
  }
  for (QLabel* label : {ui_->lblTitle, ui_->lblVersion, ui_->Label1, ui_->Label2, ui_->Label3}) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Window, kFormFace);
    label->setPalette(palette);
  }
  ui_->picIcon->setAccessibleName(QStringLiteral("Halvex icon"));
  ui_->Image1->setAccessibleName(QStringLiteral("Halvex"));

  // Esc rejects any QDialog; Enter presses cmdOK unless the focus is on
  // cmdSysInfo, which then takes the default as an auto-default button.
  ui_->cmdOK->setDefault(true);
  connect(ui_->cmdOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->cmdSysInfo, &QPushButton::clicked, this, &HalvexAbout::OnSysInfoClicked);

  Load();
}

HalvexAbout::~HalvexAbout() = default;

void HalvexAbout::SetRegistry(const Registry& registry) { registry_ = &registry; }

void HalvexAbout::Load() {
  ui_->lblVersion->setText(QStringLiteral("Version ") + kVersionText);
  setWindowTitle(QStringLiteral("About ") + kApplicationTitle);
  ui_->lblTitle->setText(kApplicationTitle);
}

void HalvexAbout::OnSysInfoClicked() { StartSysInfo(*registry_); }

HalvexAbout* ShowAboutDialog(QWidget* mainWindow) {
  auto* dialog = new HalvexAbout(mainWindow);
  if (mainWindow) dialog->move(mainWindow->frameGeometry().topLeft() + kAboutOffset);
  // Modal for input, but without a loop of its own: a ping run waits in the
  // main window's handler below any such loop and would stop until the
  // dialog closed. Closing destroys it, so the next opening starts afresh.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::ApplicationModal);
  dialog->show();
  return dialog;
}

}  // namespace halvex
