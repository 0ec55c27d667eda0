// The log file chooser on real folders, driven through its controls. The
// process's current directory is put back after every test.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "FakeLogTarget.h"
#include "QtPrinters.h"
#include "log/File2Save.h"
#include "log/VolumeFolders.h"
#include "platform/FileServices.h"
#include "support/Recorders.h"

namespace halvex {
namespace {

using test::FakeLogTarget;
using test::MessageBoxRecorder;

class File2SaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.isValid());
    root_ = QFileInfo(temp_.path()).canonicalFilePath();
    ASSERT_TRUE(QDir(root_).mkdir("existing"));
    ASSERT_TRUE(QDir(root_).mkdir("sub"));
    for (const char* name : {"old.txt", "notes.log", "sub/inner.txt"}) {
      QFile file(root_ + "/" + name);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(ChangeDirectory(root_), 0);
    target_.caption = root_ + "/HalvexLog.txt";
    target_.path = target_.caption;
  }
  void TearDown() override {
    dialog_.reset();
    ChangeDirectory(saved_);
  }

  File2Save& Open() {
    dialog_ = std::make_unique<File2Save>(target_, nullptr);
    dialog_->show();
    return *dialog_;
  }
  template <typename T>
  T* Control(const char* name) {
    T* control = dialog_->findChild<T*>(name);
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  QListWidgetItem* ItemNamed(QListWidget* list, const QString& text) {
    for (int i = 0; i < list->count(); ++i) {
      if (list->item(i)->text().trimmed() == text) return list->item(i);
    }
    ADD_FAILURE() << "no item " << text.toStdString();
    return nullptr;
  }
  // What a mouse sends for a double click: press, release, double click,
  // release.
  static void DoubleClick(QListWidget* list, QListWidgetItem* item) {
    const QPoint at = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
  }
  void ClickOk() { QTest::mouseClick(Control<QPushButton>("OKButton"), Qt::LeftButton); }
  void TypeName(const QString& text) { Control<QLineEdit>("FileName")->setText(text); }
  // A refused OK: one "LogFile Error" box with `text`, the dialog still
  // open for another try, and the log target as it was.
  void ExpectRefused(const MessageBoxRecorder& messages, const char* text,
                     const QString& previous) {
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].title, "LogFile Error");
    EXPECT_EQ(messages.shown[0].text, text);
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::None);
    EXPECT_TRUE(dialog_->isVisible()) << "stays open for another try";
    EXPECT_EQ(target_.path, previous);
    EXPECT_EQ(target_.caption, previous);
    EXPECT_FALSE(target_.checked);
    EXPECT_EQ(target_.setEnabledCalls, 0);
  }
  static QStringList Texts(const QListWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) texts.append(list->item(i)->text().trimmed());
    return texts;
  }

  const QString saved_ = CurrentDirectory();
  QTemporaryDir temp_;
  QString root_;
  FakeLogTarget target_;
  std::unique_ptr<File2Save> dialog_;
};

TEST_F(File2SaveTest, FormHasItsCaptionSizeAndPlaces) {
  File2Save& dialog = Open();
  EXPECT_EQ(dialog.windowTitle(), "Dialog Caption");
  EXPECT_EQ(dialog.size(), QSize(602, 262));
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize()) << "not resizable";
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
  const struct {
    const char* name;
    QRect place;  // twips / 15
  } places[] = {
      {"FileName", {16, 16, 473, 21}}, {"Drive1", {16, 40, 473, 21}},
      {"Dir1", {16, 64, 193, 156}},    {"File1", {208, 64, 281, 162}},
      {"OKButton", {504, 16, 81, 25}}, {"CancelButton", {504, 48, 81, 25}},
  };
  for (const auto& p : places) {
    QWidget* control = Control<QWidget>(p.name);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->geometry(), p.place) << p.name;
  }
  EXPECT_EQ(Control<QPushButton>("OKButton")->text(), "OK");
  EXPECT_TRUE(Control<QPushButton>("OKButton")->isDefault());
  EXPECT_EQ(Control<QPushButton>("CancelButton")->text(), "Cancel");
}

TEST_F(File2SaveTest, LoadShowsTheCurrentFolderItsTextFilesAndThePath) {
  target_.caption = "/somewhere/else.txt";
  Open();
  EXPECT_EQ(Control<QLineEdit>("FileName")->text(), "/somewhere/else.txt");
  EXPECT_EQ(dialog_->Dir1Path(), root_);
  EXPECT_EQ(Texts(Control<QListWidget>("File1")), QStringList{"old.txt"});
  EXPECT_EQ(Control<QComboBox>("Drive1")->currentText(), VolumeRootOf(root_));
  const QStringList folders = Texts(Control<QListWidget>("Dir1"));
  EXPECT_EQ(folders.first(), "/");
  EXPECT_TRUE(folders.contains("existing"));
  EXPECT_TRUE(folders.contains("sub"));
  EXPECT_EQ(Control<QListWidget>("Dir1")->currentItem()->text().trimmed(),
            QFileInfo(root_).fileName());
}

struct OkCase {
  const char* name;
  const char* relative;  // below the temp folder
  const char* folder;    // expected current directory, below the temp folder
  bool wasChecked;
};

void PrintTo(const OkCase& c, std::ostream* out) { *out << c.name; }

class File2SaveOkTaken : public File2SaveTest, public ::testing::WithParamInterface<OkCase> {};

TEST_P(File2SaveOkTaken, TakesThePathMovesIntoItsFolderAndSwitchesLoggingOn) {
  const OkCase& c = GetParam();
  target_.checked = c.wasChecked;
  target_.enabled = false;
  MessageBoxRecorder messages;
  Open();
  TypeName(root_ + c.relative);
  ClickOk();

  EXPECT_TRUE(messages.shown.isEmpty());
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(dialog_->result(), QDialog::Accepted);
  const QString expected = root_ + QString(c.relative).replace("//", "/");
  EXPECT_EQ(target_.path, expected);
  EXPECT_EQ(target_.caption, expected);
  EXPECT_EQ(CurrentDirectory(), root_ + c.folder);
  EXPECT_TRUE(QFileInfo(root_ + c.folder).isDir());
  EXPECT_TRUE(target_.checked);
  EXPECT_EQ(target_.clickHandlerRuns, c.wasChecked ? 0 : 1);
  EXPECT_TRUE(target_.enabled);
  EXPECT_EQ(target_.setEnabledCalls, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Names, File2SaveOkTaken,
    ::testing::Values(OkCase{"ExistingFolder", "/existing/run.txt", "/existing", false},
                      OkCase{"ExistingFolderBoxChecked", "/existing/run.txt", "/existing", true},
                      OkCase{"NewFolder", "/fresh/run.txt", "/fresh", false},
                      OkCase{"ExistingFile", "/old.txt", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(File2SaveTest, OkRepairsTheFirstDoubledSeparatorOnly) {
  Open();
  TypeName(root_ + "//a//b.txt");
  ClickOk();
  EXPECT_EQ(target_.path, root_ + "/a//b.txt");
  EXPECT_EQ(target_.caption, root_ + "/a//b.txt");
  EXPECT_TRUE(QFileInfo(root_ + "/a").isDir());
}

TEST_F(File2SaveTest, EnterPressesOk) {
  Open();
  TypeName(root_ + "/existing/by-enter.txt");
  QTest::keyClick(Control<QLineEdit>("FileName"), Qt::Key_Return);
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(target_.path, root_ + "/existing/by-enter.txt");
}

TEST_F(File2SaveTest, NameTwoLevelsBelowAMissingFolderIsRefused) {
  MessageBoxRecorder messages;
  const QString previous = target_.path;
  Open();
  TypeName(root_ + "/missing/deeper/run.txt");
  ClickOk();

  ExpectRefused(messages, "Path not found", previous);
  EXPECT_FALSE(QFileInfo::exists(root_ + "/missing"));
  EXPECT_EQ(CurrentDirectory(), root_);

  // Another try in the same dialog is taken.
  TypeName(root_ + "/existing/second.txt");
  ClickOk();
  EXPECT_EQ(messages.shown.size(), 1);
  EXPECT_EQ(target_.path, root_ + "/existing/second.txt");
}

TEST_F(File2SaveTest, UnusableNameIsRefusedAsBadFileName) {
  MessageBoxRecorder messages;
  const QString previous = target_.path;
  Open();
  TypeName(root_ + "/existing/" + QString(300, u'n') + ".txt");
  ClickOk();
  ASSERT_EQ(messages.shown.size(), 1);
  EXPECT_EQ(messages.shown[0].text, "Bad file name or number");
  EXPECT_EQ(messages.shown[0].title, "LogFile Error");
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_EQ(target_.path, previous);
  EXPECT_EQ(CurrentDirectory(), root_ + "/existing") << "the move happened before the check";
}

TEST_F(File2SaveTest, FolderWithoutANameOrAFolderAsNameIsRefusedAsBadFileName) {
  for (const QString& typed : {root_ + "/logs/", root_ + "/existing"}) {
    SCOPED_TRACE(typed.toStdString());
    MessageBoxRecorder messages;
    const QString previous = target_.path;
    Open();
    // Typed as a user does: select all, then the new text.
    QLineEdit* box = Control<QLineEdit>("FileName");
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, typed);
    ASSERT_EQ(box->text(), typed);
    QTest::keyClick(box, Qt::Key_Return);

    ExpectRefused(messages, "Bad file name or number", previous);
    dialog_.reset();
    ASSERT_EQ(ChangeDirectory(root_), 0);
  }
}

TEST_F(File2SaveTest, NameWithoutFolderIsTakenInTheCurrentDirectory) {
  Open();
  TypeName("plain.txt");
  ClickOk();
  EXPECT_EQ(target_.path, root_ + "/plain.txt");
  EXPECT_EQ(CurrentDirectory(), root_);
  EXPECT_TRUE(target_.enabled);
}

TEST_F(File2SaveTest, FileClickPutsFolderAndNameIntoTheBox) {
  Open();
  QListWidget* files = Control<QListWidget>("File1");
  QListWidgetItem* item = ItemNamed(files, "old.txt");
  ASSERT_NE(item, nullptr);
  QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, files->visualItemRect(item).center());
  EXPECT_EQ(Control<QLineEdit>("FileName")->text(), root_ + "/old.txt");
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_EQ(target_.path, root_ + "/HalvexLog.txt") << "a click alone takes nothing";
}

TEST_F(File2SaveTest, FileDoubleClickTakesItWithoutChecksOrSwitching) {
  ASSERT_TRUE(QDir(root_).mkdir("elsewhere"));
  ASSERT_EQ(ChangeDirectory(root_ + "/elsewhere"), 0);
  Open();
  // Show the temp folder in the lists, then double-click its listed file.
  QListWidget* folders = Control<QListWidget>("Dir1");
  QListWidgetItem* parent = ItemNamed(folders, QFileInfo(root_).fileName());
  ASSERT_NE(parent, nullptr);
  emit folders->itemActivated(parent);
  QListWidget* files = Control<QListWidget>("File1");
  QListWidgetItem* item = ItemNamed(files, "old.txt");
  ASSERT_NE(item, nullptr);
  DoubleClick(files, item);

  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(target_.path, root_ + "/old.txt");
  EXPECT_EQ(target_.caption, root_ + "/old.txt");
  EXPECT_FALSE(target_.checked);
  EXPECT_FALSE(target_.enabled);
  EXPECT_EQ(target_.setEnabledCalls, 0);
  EXPECT_EQ(CurrentDirectory(), root_ + "/elsewhere");
}

enum class Dismissal { CancelButton, EscapeKey, Close };

void PrintTo(Dismissal way, std::ostream* out) {
  *out << (way == Dismissal::CancelButton ? "CancelButton"
           : way == Dismissal::EscapeKey  ? "EscapeKey"
                                          : "Close");
}

class File2SaveDismissed : public File2SaveTest, public ::testing::WithParamInterface<Dismissal> {};

TEST_P(File2SaveDismissed, ChangesNothing) {
  MessageBoxRecorder messages;
  const FakeLogTarget before = target_;
  Open();
  TypeName(root_ + "/never/made.txt");
  switch (GetParam()) {
    case Dismissal::CancelButton:
      QTest::mouseClick(Control<QPushButton>("CancelButton"), Qt::LeftButton);
      break;
    case Dismissal::EscapeKey:
      QTest::keyClick(Control<QLineEdit>("FileName"), Qt::Key_Escape);
      break;
    case Dismissal::Close:
      dialog_->close();
      break;
  }
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(dialog_->result(), QDialog::Rejected);
  EXPECT_EQ(target_.path, before.path);
  EXPECT_EQ(target_.caption, before.caption);
  EXPECT_EQ(target_.checked, before.checked);
  EXPECT_EQ(target_.setEnabledCalls, 0);
  EXPECT_EQ(CurrentDirectory(), root_);
  EXPECT_FALSE(QFileInfo::exists(root_ + "/never"));
  EXPECT_TRUE(messages.shown.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Ways, File2SaveDismissed,
                         ::testing::Values(Dismissal::CancelButton, Dismissal::EscapeKey,
                                           Dismissal::Close),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });

// Opening a folder, by double click or by Enter, lists it and proposes the
// default name there; Enter does not press OK at the same time.
TEST_F(File2SaveTest, OpeningAFolderProposesTheDefaultNameThere) {
  for (bool byEnter : {false, true}) {
    Open();
    QListWidget* folders = Control<QListWidget>("Dir1");
    QListWidgetItem* sub = ItemNamed(folders, "sub");
    ASSERT_NE(sub, nullptr);
    if (byEnter) {
      folders->setFocus();
      folders->setCurrentItem(sub);
      QTest::keyClick(folders, Qt::Key_Return);
    } else {
      DoubleClick(folders, sub);
    }
    EXPECT_TRUE(dialog_->isVisible()) << byEnter;
    EXPECT_EQ(dialog_->Dir1Path(), root_ + "/sub");
    EXPECT_EQ(Control<QLineEdit>("FileName")->text(), root_ + "/sub/HalvexLog.txt");
    EXPECT_EQ(Texts(Control<QListWidget>("File1")), QStringList{"inner.txt"});
    EXPECT_EQ(target_.path, root_ + "/HalvexLog.txt");
    EXPECT_EQ(CurrentDirectory(), root_) << "only OK moves the current directory";
  }
}

// At the root the proposed name has two separators; taking it stores one.
TEST_F(File2SaveTest, RootFolderDoublesTheSeparatorAndOkRepairsIt) {
  if (QFileInfo::exists("/HalvexLog.txt")) GTEST_SKIP() << "/HalvexLog.txt exists here";
  Open();
  QListWidget* folders = Control<QListWidget>("Dir1");
  emit folders->itemActivated(ItemNamed(folders, "/"));
  EXPECT_EQ(dialog_->Dir1Path(), "/");
  EXPECT_EQ(Control<QLineEdit>("FileName")->text(), "//HalvexLog.txt");
  ClickOk();  // looks the file up, writes nothing
  EXPECT_EQ(target_.path, "/HalvexLog.txt");
  EXPECT_EQ(CurrentDirectory(), "/");
  EXPECT_FALSE(QFileInfo::exists("/HalvexLog.txt"));
}

TEST_F(File2SaveTest, DriveChangeShowsItsFolderAndProposesTheDefaultName) {
  ASSERT_TRUE(QDir(root_).mkdir("elsewhere"));
  ASSERT_EQ(ChangeDirectory(root_ + "/elsewhere"), 0);
  Open();
  QComboBox* drives = Control<QComboBox>("Drive1");
  // A volume the current directory does not lie on opens at its root.
  drives->addItem(root_, root_);
  drives->setCurrentIndex(drives->count() - 1);
  EXPECT_EQ(dialog_->Dir1Path(), root_);
  EXPECT_EQ(Control<QLineEdit>("FileName")->text(), root_ + "/HalvexLog.txt");
  EXPECT_EQ(Texts(Control<QListWidget>("File1")), QStringList{"old.txt"});

  // Back on the volume of the current directory: it opens there.
  drives->setCurrentIndex(drives->findData(VolumeRootOf(root_)));
  EXPECT_EQ(dialog_->Dir1Path(), root_ + "/elsewhere");
  EXPECT_EQ(Control<QLineEdit>("FileName")->text(), root_ + "/elsewhere/HalvexLog.txt");
  EXPECT_EQ(CurrentDirectory(), root_ + "/elsewhere");
}

TEST_F(File2SaveTest, UnreadableDriveLeavesTheListsEmptyAndTheDialogRunning) {
  Open();
  QComboBox* drives = Control<QComboBox>("Drive1");
  const QString noMedium = root_ + "/no-medium";
  drives->addItem(noMedium, noMedium);
  drives->setCurrentIndex(drives->count() - 1);
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_EQ(Control<QListWidget>("Dir1")->count(), 0);
  EXPECT_EQ(Control<QListWidget>("File1")->count(), 0);
  EXPECT_EQ(Control<QLineEdit>("FileName")->text(), noMedium + "/HalvexLog.txt");
}

TEST_F(File2SaveTest, ChooserOpensModallyOnTheMainWindowsCorner) {
  QWidget mainWindow;
  mainWindow.resize(640, 480);
  mainWindow.move(123, 77);
  mainWindow.show();
  QPointer<File2Save> seen;
  QPoint placed;
  bool modal = false;
  QTimer::singleShot(0, [&] {
    seen = qobject_cast<File2Save*>(QApplication::activeModalWidget());
    if (!seen) return;
    placed = seen->pos();
    modal = seen->isModal();
    QTest::mouseClick(seen->findChild<QPushButton*>("CancelButton"), Qt::LeftButton);
  });
  ShowLogFileChooser(target_, &mainWindow);
  EXPECT_TRUE(modal);
  EXPECT_EQ(placed, mainWindow.frameGeometry().topLeft());
  EXPECT_TRUE(seen.isNull()) << "deleted once closed";
}

// A picture for a person to look at; also proves the form renders.
TEST_F(File2SaveTest, RendersToAPicture) {
  Open();
  const QPixmap picture = dialog_->grab();
  EXPECT_EQ(picture.size(), QSize(602, 262));
  EXPECT_TRUE(picture.save("/tmp/file2save.png"));
}

}  // namespace
}  // namespace halvex
