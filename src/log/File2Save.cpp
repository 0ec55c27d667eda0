#include "log/File2Save.h"

#include <QKeyEvent>
#include <QListWidgetItem>
#include <QStyle>

#include "log/DefaultLogPath.h"
#include "log/LogFileChoice.h"
#include "log/VolumeFolders.h"
#include "platform/FileServices.h"
#include "platform/MessageBox.h"
#include "ui_File2Save.h"
#include "widgets/NamedComboBox.h"
#include "widgets/ReadablePalette.h"

namespace halvex {
namespace {

constexpr int kPathRole = Qt::UserRole;
const QString kDefaultLogName = QStringLiteral("HalvexLog.txt");
const QString kLogFilePattern = QStringLiteral("*.txt");

}  // namespace

File2Save::File2Save(LogTarget& target, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      target_(target),
      ui_(std::make_unique<Ui::File2Save>()) {
  ui_->setupUi(this);
  KeepPaletteReadable(*this);
  setFixedSize(size());
  // Names for screen readers; the caption the user sees stays as it is.
  UseNamedComboBoxes();
  setAccessibleName(QStringLiteral("Choose log file"));
  const std::pair<QWidget*, const char*> names[] = {
      {ui_->FileName, "Log file name"},
      {ui_->Drive1, "Drive"},
      {ui_->Dir1, "Folders"},
      {ui_->File1, "Text files in the folder"},
  };
  for (const auto& [widget, name] : names) widget->setAccessibleName(QString::fromLatin1(name));

  connect(ui_->Drive1, &QComboBox::currentIndexChanged, this, [this] { Drive1Change(); });
  connect(ui_->Dir1, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    const QString folder = item->data(kPathRole).toString();
    if (folder == dir1Path_) return;
    ShowFolder(folder);
    Dir1Change();
  });
  // Enter in the folder list opens the folder instead of pressing OK.
  ui_->Dir1->installEventFilter(this);
  connect(ui_->File1, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { File1Click(item); });
  connect(ui_->File1, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
    // Moving through the list by keyboard picks the file as a click would.
    if (item && ui_->File1->hasFocus()) File1Click(item);
  });
  connect(ui_->File1, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { File1DblClick(item); });
  connect(ui_->OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
  connect(ui_->CancelButton, &QPushButton::clicked, this, &QDialog::reject);

  Load();
}

File2Save::~File2Save() = default;

QString File2Save::Dir1Path() const { return dir1Path_; }

void File2Save::Load() {
  const QSignalBlocker quiet(ui_->Drive1);
  const QString currentVolume = VolumeRootOf(CurrentDirectory());
  for (const QString& root : VolumeRoots()) ui_->Drive1->addItem(root, root);
  int current = ui_->Drive1->findData(currentVolume);
  if (current < 0) {
    ui_->Drive1->addItem(currentVolume, currentVolume);
    current = ui_->Drive1->count() - 1;
  }
  ui_->Drive1->setCurrentIndex(current);

  ShowFolder(VolumeCurrentDirectory(currentVolume));
  ui_->FileName->setText(target_.LogFileCaption());
}

void File2Save::Drive1Change() {
  const QString root = ui_->Drive1->currentData().toString();
  ShowFolder(VolumeCurrentDirectory(root));
  ui_->FileName->setText(PathInDir1(kDefaultLogName));
}

void File2Save::Dir1Change() { ui_->FileName->setText(PathInDir1(kDefaultLogName)); }

void File2Save::File1Click(const QListWidgetItem* item) {
  if (item) ui_->FileName->setText(PathInDir1(item->text()));
}

void File2Save::File1DblClick(const QListWidgetItem* item) {
  if (!item) return;
  File1Click(item);
  // Taken as listed: no folder is made, nothing is checked or switched on.
  const QString path = RepairDoubledSeparator(ui_->FileName->text());
  target_.SetLogFilePath(path);
  target_.SetLogFileCaption(path);
  accept();
}

void File2Save::OKButtonClick() {
  const LogFileChoice choice = ChooseLogFile(ui_->FileName->text());
  target_.SetLogFilePath(choice.path);
  if (!choice.taken) {
    target_.SetLogFilePath(target_.LogFileCaption());
    ShowMessage(FailureDescription(choice.failureCode), MessageIcon::None,
                QStringLiteral("LogFile Error"));
    return;
  }
  target_.SetLogFileCaption(choice.path);
  accept();
  target_.CheckLogFileYesNo();
  target_.SetLogEnabled(true);
}

bool File2Save::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->Dir1 && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      if (QListWidgetItem* item = ui_->Dir1->currentItem()) emit ui_->Dir1->itemActivated(item);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void File2Save::ShowFolder(const QString& folder) {
  dir1Path_ = folder;
  ui_->Dir1->clear();
  ui_->File1->clear();
  if (!FolderReadable(folder)) return;

  const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
  const QStringList chain = FolderChain(folder);
  int depth = 0;
  for (const QString& path : chain) {
    const QString name = path == QStringLiteral("/") ? path : path.section(u'/', -1);
    auto* item = new QListWidgetItem(open, QString(depth * 2, u' ') + name, ui_->Dir1);
    item->setData(kPathRole, path);
    item->setToolTip(path);
    ++depth;
  }
  ui_->Dir1->setCurrentRow(ui_->Dir1->count() - 1);
  for (const QString& path : Subfolders(folder)) {
    auto* item =
        new QListWidgetItem(closed, QString(depth * 2, u' ') + path.section(u'/', -1), ui_->Dir1);
    item->setData(kPathRole, path);
    item->setToolTip(path);
  }
  ListFiles();
}

void File2Save::ListFiles() {
  ui_->File1->clear();
  ui_->File1->addItems(MatchingFiles(dir1Path_, kLogFilePattern));
}

// Dir1's path, "/", the name; at the root this doubles the "/", which the
// repair removes when the name is taken.
QString File2Save::PathInDir1(const QString& name) const { return dir1Path_ + QChar(u'/') + name; }

void ShowLogFileChooser(LogTarget& target, QWidget* mainWindow) {
  auto* dialog = new File2Save(target, mainWindow);
  if (mainWindow) dialog->move(mainWindow->frameGeometry().topLeft());
  dialog->exec();
  delete dialog;
}

}  // namespace halvex
