// The About dialog: its texts, layout, pictures, keys and placement.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "about/HalvexAbout.h"
#include "about/Pictures.h"
#include "support/Polling.h"
#include "support/Recorders.h"

namespace halvex {
namespace {

using test::MessageBoxRecorder;
using test::ProcessRecorder;

// Finds a child widget by object name and type T, so a child with the right name but another class
// counts as not found. EXPECT is used because a GoogleTest ASSERT returns without a value and so
// cannot stand in a function that returns a pointer.
template <typename T = QWidget>
T* Find(const QWidget& dialog, const char* name) {
  T* widget = dialog.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// Runs the dialog modally while `act` drives it from inside its event
// loop. A dialog that `act` fails to close is closed after a while, with
// the result kStuck, so a broken key never hangs the test.
constexpr int kStuck = 99;
int ExecWhile(QDialog& dialog, std::function<void()> act) {
  // A zero timer set before exec() fires only once the dialog's own event loop runs, so `act`
  // meets a dialog that is already open.
  QTimer::singleShot(0, &dialog, std::move(act));
  // The dialog is the context object of both timers, so destroying it at the end of a test also
  // drops a timer that has not fired yet.
  QTimer::singleShot(5000, &dialog, [&dialog] { dialog.done(kStuck); });
  return dialog.exec();
}

TEST(HalvexAboutTest, TextsAfterLoad) {
  HalvexAbout dialog;
  EXPECT_EQ(dialog.windowTitle(), "About Halvex");
  EXPECT_EQ(Find<QLabel>(dialog, "lblTitle")->text(), "Halvex");
  EXPECT_EQ(Find<QLabel>(dialog, "lblVersion")->text(), "Version 1.2.0.0");
  EXPECT_EQ(Find<QPushButton>(dialog, "cmdOK")->text(), "OK");
  EXPECT_EQ(Find<QPushButton>(dialog, "cmdSysInfo")->text(), "&System Info...");
  for (const char* name : {"Label1", "Label2", "Label3"})
    EXPECT_FALSE(Find<QLabel>(dialog, name)->text().isEmpty()) << name;
}

TEST(HalvexAboutTest, TitleIsBoldAndLarger) {
  HalvexAbout dialog;
  const QFont title = Find<QLabel>(dialog, "lblTitle")->font();
  const QFont version = Find<QLabel>(dialog, "lblVersion")->font();
  EXPECT_TRUE(title.bold());
  EXPECT_FALSE(version.bold());
  // Only the relation between the two sizes is checked, because the default font and its size
  // differ between machines.
  EXPECT_GT(title.pointSizeF(), version.pointSizeF());
}

TEST(HalvexAboutTest, ControlsSitWhereTheFormPutsThem) {
  struct Place {
    const char* name;
    QRect twips;  // left, top, width, height
  };
  // Pixels are twips / 15; picIcon sizes itself to its 32 x 32 picture.
  const QList<Place> places{
      {"picIcon", {240, 240, 480, 480}},       {"Image1", {1920, 0, 3825, 435}},
      {"lblTitle", {960, 600, 4605, 240}},     {"lblVersion", {960, 960, 3885, 225}},
      {"Label3", {960, 1320, 4005, 210}},      {"Label1", {960, 1560, 1485, 210}},
      {"Label2", {2520, 1560, 1485, 210}},     {"cmdOK", {4245, 2280, 1260, 345}},
      {"cmdSysInfo", {4260, 2640, 1245, 345}},
  };
  HalvexAbout dialog;
  for (const Place& place : places) {
    const QRect& t = place.twips;
    // For cmdOK this gives 4245 / 15 = 283, 2280 / 15 = 152, 1260 / 15 = 84 and 345 / 15 = 23. All
    // the twips in the table are multiples of 15, so the integer division loses nothing.
    const QRect expected(t.x() / 15, t.y() / 15, t.width() / 15, t.height() / 15);
    EXPECT_EQ(Find(dialog, place.name)->geometry(), expected) << place.name;
  }
}

TEST(HalvexAboutTest, FixedClientAreaWithoutMinimiseOrMaximise) {
  HalvexAbout dialog;
  EXPECT_EQ(dialog.size(), QSize(382, 205));  // 5730 x 3075 twips
  // Equal minimum and maximum sizes are what keep the user from resizing the window.
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
}

TEST(HalvexAboutTest, PicturesAreLoaded) {
  HalvexAbout dialog;
  EXPECT_EQ(Find<QLabel>(dialog, "picIcon")->pixmap().size(), QSize(32, 32));
  EXPECT_EQ(Find<QLabel>(dialog, "Image1")->pixmap().size(), QSize(255, 29));
}

TEST(HalvexAboutTest, EtchedSeparatorAboveTheButtons) {
  HalvexAbout dialog;
  // grab() renders the widget into a pixmap without the dialog being shown, so the test can read
  // single pixels.
  const QImage image = dialog.grab().toImage();
  // Grey along row 144 (2160 twips) with white just below it.
  for (int x : {10, 190, 370}) {
    EXPECT_EQ(image.pixelColor(x, 144), QColor(0x80, 0x80, 0x80)) << x;
    EXPECT_EQ(image.pixelColor(x, 145), QColor(Qt::white)) << x;
  }
  // The row above must not be grey, which pins the top of the line to row 144 instead of merely
  // finding grey there.
  EXPECT_NE(image.pixelColor(190, 143), QColor(0x80, 0x80, 0x80));
}

TEST(HalvexAboutTest, KeysThatCloseTheDialog) {
  struct Case {
    Qt::Key key;
    int result;
  };
  // Each key gets a dialog of its own, so no result carries over from the key before. kStuck
  // differs from both Accepted and Rejected, which lets a key that does nothing show up as a wrong
  // result.
  for (const Case& c : {Case{Qt::Key_Escape, QDialog::Rejected}, Case{Qt::Key_Return, QDialog::Accepted},
                        Case{Qt::Key_Enter, QDialog::Accepted}}) {
    HalvexAbout dialog;
    // The key goes to the dialog and not to a button, so Return and Enter have to reach OK by way
    // of the dialog.
    EXPECT_EQ(ExecWhile(dialog, [&dialog, &c] { QTest::keyClick(&dialog, c.key); }), c.result)
        << c.key;
  }
}

TEST(HalvexAboutTest, OkButtonCloses) {
  HalvexAbout dialog;
  EXPECT_EQ(ExecWhile(dialog,
                      [&dialog] {
                        QTest::mouseClick(Find<QPushButton>(dialog, "cmdOK"), Qt::LeftButton);
                      }),
            QDialog::Accepted);
}

TEST(HalvexAboutTest, SystemInfoStartsTheToolFromTheDialogsRegistryAndStaysOpen) {
  ProcessRecorder processes;
  MessageBoxRecorder messages;
  TableRegistry registry;
  registry.SetString(kLocalMachine, kSystemInfoPathKey, kSystemInfoPathValue, "/usr/bin/tool");
  HalvexAbout dialog;
  dialog.SetRegistry(registry);
  // Visibility has to be noted inside the event loop, because after exec() returns the dialog is
  // closed whatever the click did.
  bool openAfterClick = false;
  const int result = ExecWhile(dialog, [&] {
    QTest::mouseClick(Find<QPushButton>(dialog, "cmdSysInfo"), Qt::LeftButton);
    openAfterClick = dialog.isVisible();
    // Ends the event loop with Rejected. Had the click itself closed the dialog, openAfterClick
    // would be false.
    dialog.reject();
  });
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_TRUE(openAfterClick);
  ASSERT_EQ(processes.started.size(), 1);
  EXPECT_EQ(processes.started[0].program, "/usr/bin/tool");
  EXPECT_TRUE(messages.shown.isEmpty());
}

TEST(HalvexAboutTest, EnterOnTheFocusedSystemInfoButtonPressesIt) {
  MessageBoxRecorder messages;
  ProcessRecorder processes;
  // With no settings there is no tool to start, so pressing the button shows itself as exactly one
  // message box.
  const TableRegistry empty;
  HalvexAbout dialog;
  dialog.SetRegistry(empty);
  bool openAfterEnter = false;
  const int result = ExecWhile(dialog, [&] {
    // In Qt a widget gets keyboard focus only while its window is active, so the window is
    // activated before setFocus().
    QApplication::setActiveWindow(&dialog);
    QPushButton* sysInfo = Find<QPushButton>(dialog, "cmdSysInfo");
    sysInfo->setFocus();
    // If Return went to OK instead, the dialog would close and no message would be recorded. The
    // checks below tell the two apart.
    QTest::keyClick(sysInfo, Qt::Key_Return);
    openAfterEnter = dialog.isVisible();
    dialog.reject();
  });
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_TRUE(openAfterEnter);
  ASSERT_EQ(messages.shown.size(), 1);
  EXPECT_EQ(messages.shown[0].text, "System Information Is Unavailable At This Time");
}

TEST(ShowAboutDialogTest, OpensModalAtTheOffsetOfTheMovedMainWindowAndReturnsAtOnce) {
  QWidget mainWindow;
  mainWindow.resize(606, 287);
  mainWindow.show();
  // Several positions, the screen origin among them, show that the dialog follows the main window
  // and is not put at a fixed place.
  for (const QPoint& where : {QPoint(316, 50), QPoint(0, 0), QPoint(700, 420)}) {
    mainWindow.move(where);
    // Should the call wait for the dialog, this closes it, and the checks
    // below find it gone.
    QTimer::singleShot(3000, [] {
      if (auto* open = qobject_cast<QDialog*>(QApplication::activeModalWidget())) open->reject();
    });
    // QPointer turns null when the dialog is destroyed, so the test can watch the lifetime of an
    // object it does not own.
    QPointer<HalvexAbout> dialog = ShowAboutDialog(&mainWindow);
    ASSERT_FALSE(dialog.isNull());
    EXPECT_TRUE(dialog->isVisible()) << "returned only once the dialog had closed";
    // The offset counts from the window's frame, not from its client area. A frame at (316, 50)
    // puts the dialog at (426, 73).
    EXPECT_EQ(dialog->pos(), mainWindow.frameGeometry().topLeft() + QPoint(110, 23));
    // Modal for input: the main window takes no click or key meanwhile.
    EXPECT_EQ(QApplication::activeModalWidget(), dialog.data());
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    dialog->reject();
    // The destruction may need the event loop to run after reject(), so it is waited for instead
    // of being checked at once.
    EXPECT_TRUE(test::WaitFor([&] { return dialog.isNull(); }, 2000)) << "the closed dialog stays";
  }
}

TEST(ShowAboutDialogTest, EveryWayOfClosingDestroysTheDialog) {
  // Each entry closes the dialog by another route. They share one loop, so a new way of closing
  // needs only a new entry.
  const struct {
    const char* name;
    std::function<void(HalvexAbout&)> close;
  } ways[] = {
      {"OK",
       [](HalvexAbout& d) { QTest::mouseClick(Find<QPushButton>(d, "cmdOK"), Qt::LeftButton); }},
      {"Esc", [](HalvexAbout& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
      {"Enter", [](HalvexAbout& d) { QTest::keyClick(&d, Qt::Key_Return); }},
      {"close box", [](HalvexAbout& d) { d.close(); }},
  };
  QWidget mainWindow;
  mainWindow.show();
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    QPointer<HalvexAbout> dialog = ShowAboutDialog(&mainWindow);
    ASSERT_FALSE(dialog.isNull());
    way.close(*dialog);
    EXPECT_TRUE(test::WaitFor([&] { return dialog.isNull(); }, 2000));
    // A modal dialog left behind would keep blocking input to the main window and would also
    // disturb the next round.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

TEST(PicturesTest, EveryPictureLoadsWithItsSize) {
  InitPictures();
  InitPictures();  // a second call is harmless
  const QList<QPair<QString, QSize>> pictures{
      {kIconPicture, {32, 32}},   {kFloppyPicture, {33, 33}},  {kHelpPicture, {41, 41}},
      {kExitPicture, {41, 41}},   {kBannerPicture, {255, 29}}, {kBookPointerPicture, {32, 32}},
  };
  for (const auto& [path, size] : pictures) {
    const QImage image(path);
    // A QImage that fails to load is null and has size 0 x 0, so comparing sizes also catches a
    // picture that is missing or unreadable.
    EXPECT_EQ(image.size(), size) << path.toStdString();
  }
}

}  // namespace
}  // namespace halvex
