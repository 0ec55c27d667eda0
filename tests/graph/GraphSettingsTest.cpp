// The graph window's Settings menu: the Thresholds dialog driven with keys,
// bad values refused with the reason, what it accepts kept in the user's
// settings for the next window; the path probing's check item; and the
// main window passing both on.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "graph/GraphSettings.h"
#include "graph/GraphWindow.h"
#include "graph/ThresholdsInput.h"
#include "path/PathProbeSetting.h"
#include "path/PathWatch.h"
#include "window/WindowFixture.h"

namespace halvex::test {
namespace {

// Each test has settings of its own: the user's QSettings store in a
// temporary folder, given back to the tests' own afterwards.
class ConfigHome {
 public:
  // The path set here holds for the whole process and reaches only QSettings objects made
  // afterwards, so a ConfigHome must exist before whatever is to read or write its store.
  ConfigHome() { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder_.path()); }
  // QSettings has no call to read a path back, so the usual one is worked out anew:
  // XDG_CONFIG_HOME, or ~/.config when that is unset or empty. This body runs before folder_ is
  // destroyed, so the store has moved away by the time the folder is deleted.
  ~ConfigHome() {
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty()) configHome = QDir::homePath() + QStringLiteral("/.config");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configHome);
  }
  // Where the native format keeps the user's store on Unix: the organisation's folder, then the
  // application's name with .conf. Neither exists until something writes them.
  QString File() const { return folder_.filePath(QStringLiteral("Halvex/Halvex.conf")); }

 private:
  QTemporaryDir folder_;
};

// Each row goes through ReadThresholds as the dialog's texts would. A good row must give
// thresholds and no reason; a bad one must give no thresholds, the field at fault and a reason
// holding the row's fragment.
TEST(ThresholdsInput, ReadsGoodFieldsAndRefusesBadOnesWithTheReason) {
  struct Case {
    const char* name;
    const char* loss;
    const char* window;
    bool fixed;
    const char* fixedMs;
    ThresholdsField refused;  // None: read
    const char* reasonPart;
  };
  // The rows stand on both sides of each limit: loss 0.1 and 100 are read but 0 and 100.5 are not,
  // window 10 and 600 but not 9 and 601. "1e1" would be 10, well in range, so it is refused for
  // its form alone; the twenty-digit limit is more than a 64-bit integer holds.
  const Case cases[] = {
      {"defaults", "5", "60", false, "", ThresholdsField::None, ""},
      {"decimals and blanks", " 2.5 ", " 30", true, "250 ", ThresholdsField::None, ""},
      {"least and most", "0.1", "10", true, "1", ThresholdsField::None, ""},
      {"most", "100", "600", true, "60000", ThresholdsField::None, ""},
      {"relative ignores the fixed field", "5", "60", false, "junk", ThresholdsField::None, ""},
      {"loss empty", "", "60", false, "", ThresholdsField::Loss, "from 0.1 to 100"},
      {"loss zero", "0", "60", false, "", ThresholdsField::Loss, "\"0\" is not"},
      {"loss over", "100.5", "60", false, "", ThresholdsField::Loss, "from 0.1 to 100"},
      {"loss with comma", "2,5", "60", false, "", ThresholdsField::Loss, "\"2,5\" is not"},
      {"loss exponent", "1e1", "60", false, "", ThresholdsField::Loss, "such as 5"},
      {"loss negative", "-5", "60", false, "", ThresholdsField::Loss, "from 0.1"},
      {"window short", "5", "9", false, "", ThresholdsField::Window, "from 10 to 600"},
      {"window long", "5", "601", false, "", ThresholdsField::Window, "\"601\" is not"},
      {"window fraction", "5", "30.5", false, "", ThresholdsField::Window, "whole seconds"},
      {"fixed empty", "5", "60", true, "", ThresholdsField::FixedRtt, "from 1 to 60000"},
      {"fixed zero", "5", "60", true, "0", ThresholdsField::FixedRtt, "whole milliseconds"},
      {"fixed huge", "5", "60", true, "99999999999999999999", ThresholdsField::FixedRtt,
       "from 1 to 60000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ThresholdsFields f;
    f.lossPct = QString::fromLatin1(c.loss);
    f.windowS = QString::fromLatin1(c.window);
    f.fixedRtt = c.fixed;
    f.fixedRttMs = QString::fromLatin1(c.fixedMs);
    const ThresholdsReading read = ReadThresholds(f);
    EXPECT_EQ(read.field, c.refused);
    if (c.refused == ThresholdsField::None) {
      ASSERT_TRUE(read.thresholds);
      // The expected number comes from the row's own text with the blanks trimmed, so " 2.5 " must
      // be read as exactly 2.5.
      EXPECT_EQ(read.thresholds->lossPct, f.lossPct.trimmed().toDouble());
      EXPECT_EQ(read.thresholds->windowS, f.windowS.trimmed().toInt());
      // The optional itself says which round-trip rule holds: it is set only for the fixed one.
      // The "junk" row must therefore leave it empty, not merely go unrefused.
      EXPECT_EQ(read.thresholds->fixedRttMs.has_value(), c.fixed);
      if (c.fixed) EXPECT_EQ(*read.thresholds->fixedRttMs, f.fixedRttMs.trimmed().toInt());
      EXPECT_TRUE(read.reason.isEmpty());
    } else {
      EXPECT_FALSE(read.thresholds);
      EXPECT_TRUE(read.reason.contains(QString::fromLatin1(c.reasonPart)))
          << read.reason.toStdString();
    }
  }
}

// Loads twice: first from an empty store, for the plain defaults, then from a file with one number
// out of range.
TEST(GraphSettings, AHandEditedFileOutOfRangeGivesTheDefaults) {
  ConfigHome home;
  EXPECT_TRUE(PathProbeSetting());
  const DegradedThresholds defaults;
  const DegradedThresholds loaded = LoadDegradedThresholds();
  EXPECT_EQ(loaded.lossPct, defaults.lossPct);
  EXPECT_EQ(loaded.windowS, defaults.windowS);
  EXPECT_FALSE(loaded.fixedRttMs);
  // Opening a QFile for writing creates the file but not its folder, and nothing has been saved
  // here yet.
  QDir().mkpath(QFileInfo(home.File()).path());
  QFile file(home.File());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("[degraded]\nenabled=false\nloss_pct=400\nwindow_s=30\n");
  // Closing flushes the text to disk; the load below reads the file by its path.
  file.close();
  const DegradedThresholds edited = LoadDegradedThresholds();
  EXPECT_FALSE(edited.enabled);
  EXPECT_EQ(edited.lossPct, defaults.lossPct);
  // The window's 30 is in range by itself, yet the loss of 400 beside it sends both numbers back
  // to the defaults. The enabled flag does not fall with them.
  EXPECT_EQ(edited.windowS, defaults.windowS);
}

// Shows a graph window on a store of its own and collects each thresholds signal in `told`, so a
// test can check both what was announced and how often.
class ThresholdsMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<GraphWindow>();
    // An empty history is enough, as these tests look only at the menu and the settings. The
    // source is set before the window is shown.
    window->SetHistorySource(
        [](const QString&, std::int64_t, std::int64_t, SampleRows) { return HistoryReadResult{}; });
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    connect();
  }
  // The connection ends with the window it was made on, so a test that replaces `window` must call
  // this again or `told` stays empty.
  void connect() {
    QObject::connect(window.get(), &GraphWindow::ThresholdsChanged, window.get(),
                     [this](const DegradedThresholds& t) { told.append(t); });
  }
  QAction* Action(const char* name) {
    return window->findChild<QAction*>(QString::fromLatin1(name));
  }
  // Opens the dialog from the menu; `drive` acts in it while it is open.
  void OpenThresholds(std::function<void(QDialog&)> drive) {
    // Shows that the timer's function found the dialog and got it active; without it a menu item
    // that opened nothing would pass unnoticed.
    bool ran = false;
    // Queued before the trigger because the dialog is modal: trigger() comes back only once it has
    // closed, and the timer fires in the dialog's own event loop. Capturing locals by reference
    // works for the same reason.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      QApplication::setActiveWindow(dialog);
      ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
      ASSERT_EQ(QApplication::activeWindow(), dialog);
      ran = true;
      drive(*dialog);
      // A dialog that `drive` leaves open would keep trigger() from returning, so it is dismissed
      // here, which accepts nothing.
      if (dialog->isVisible()) dialog->reject();
    });
    Action("Thresholds")->trigger();
    EXPECT_TRUE(ran);
  }
  // Replaces the focused field's text as a person does: select all, type.
  static void Type(const QString& text) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), text);
  }
  // Gives an empty name when nothing has the focus, so a lost focus shows as a failed comparison
  // and not as a null pointer used.
  static QString Focused() {
    return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
  }

  // Declared before `window`, so it is built first and destroyed last: the window has the
  // temporary store for its whole life.
  ConfigHome home;
  std::unique_ptr<GraphWindow> window;
  QList<DegradedThresholds> told;
};

TEST_F(ThresholdsMenu, TheDialogTakesKeysRefusesBadValuesAndKeepsWhatItAccepts) {
  EXPECT_EQ(Action("Thresholds")->text(), QStringLiteral("&Thresholds..."));
  OpenThresholds([&](QDialog& dialog) {
    // It opens on the defaults, the cursor in the loss.
    EXPECT_EQ(Focused(), QStringLiteral("LossPct"));
    EXPECT_EQ(dialog.findChild<QLineEdit*>("LossPct")->text(), QStringLiteral("5"));
    EXPECT_EQ(dialog.findChild<QLineEdit*>("WindowSeconds")->text(), QStringLiteral("60"));
    EXPECT_TRUE(dialog.findChild<QRadioButton*>("RelativeRtt")->isChecked());
    // While the relative rule is chosen the fixed field is disabled, and Tab passes over it. That
    // is why the keys below choose the fixed rule before going to its field.
    EXPECT_FALSE(dialog.findChild<QLineEdit*>("FixedRttMs")->isEnabled());
    Type(QStringLiteral("2.5"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(Focused(), QStringLiteral("WindowSeconds"));
    Type(QStringLiteral("5"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Refused: the dialog stays, says why, and the cursor is in the field.
    EXPECT_TRUE(dialog.isVisible());
    auto* refusal = dialog.findChild<QLabel*>("Refusal");
    EXPECT_TRUE(refusal->isVisible());
    EXPECT_EQ(refusal->text(),
              QStringLiteral("The window must be whole seconds from 10 to 600; \"5\" is not."));
    EXPECT_EQ(Focused(), QStringLiteral("WindowSeconds"));
    Type(QStringLiteral("30"));
    // To the round-trip choice, the fixed limit with an arrow, its field.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(Focused(), QStringLiteral("RelativeRtt"));
    // An arrow key in a group of radio buttons both moves the focus and checks the button it lands
    // on.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_TRUE(dialog.findChild<QRadioButton*>("FixedRtt")->isChecked());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(Focused(), QStringLiteral("FixedRttMs"));
    Type(QStringLiteral("abc"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    // The window's 30 is accepted by now, so the refusal has moved on to the fixed limit.
    EXPECT_TRUE(refusal->text().contains(QStringLiteral("\"abc\" is not")));
    Type(QStringLiteral("250"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
  });
  // Return was pressed three times, but the two refusals announced nothing.
  ASSERT_EQ(told.size(), 1);
  EXPECT_EQ(told[0].lossPct, 2.5);
  EXPECT_EQ(told[0].windowS, 30);
  ASSERT_TRUE(told[0].fixedRttMs);
  EXPECT_EQ(*told[0].fixedRttMs, 250);
  EXPECT_TRUE(told[0].enabled);
  EXPECT_TRUE(QFile::exists(home.File()));

  // Escape leaves everything as it was.
  OpenThresholds([&](QDialog& dialog) {
    EXPECT_EQ(dialog.findChild<QLineEdit*>("FixedRttMs")->text(), QStringLiteral("250"));
    // 9 would be a valid loss, so it is Escape and not a refusal that drops it.
    Type(QStringLiteral("9"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
  });
  EXPECT_EQ(told.size(), 1);

  // A new window (the program started again) has them, and turning
  // detection off with the space bar is kept too.
  window = std::make_unique<GraphWindow>();
  told.clear();
  connect();
  // The new window was built before the assignment destroyed the old one, so these values had to
  // be in the store already, not written as the old window went.
  EXPECT_EQ(window->Thresholds().lossPct, 2.5);
  EXPECT_EQ(window->Thresholds().windowS, 30);
  EXPECT_EQ(window->Thresholds().fixedRttMs, std::optional<std::int32_t>(250));
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  OpenThresholds([&](QDialog& dialog) {
    // The dialog opens with the cursor in the loss, and the detection check comes just before it
    // in the tab order.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(Focused(), QStringLiteral("DegradedOn"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_FALSE(dialog.findChild<QCheckBox*>("DegradedOn")->isChecked());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  });
  ASSERT_EQ(told.size(), 1);
  EXPECT_FALSE(told[0].enabled);
  // Each temporary window reads the store afresh. Turning detection off keeps the other figures,
  // so the window is still 30 when it is turned on again.
  EXPECT_FALSE(GraphWindow().Thresholds().enabled);
  EXPECT_EQ(GraphWindow().Thresholds().windowS, 30);
}

TEST_F(ThresholdsMenu, TheProbeCheckIsOnByDefaultAndKept) {
  QAction* probe = Action("PathProbe");
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->text(), QStringLiteral("&Probe the path during outages"));
  EXPECT_TRUE(probe->isCheckable());
  EXPECT_TRUE(probe->isChecked());
  EXPECT_TRUE(window->PathProbe());
  QList<bool> toldProbe;
  QObject::connect(window.get(), &GraphWindow::PathProbeChanged,
                   [&](bool on) { toldProbe.append(on); });
  probe->trigger();
  EXPECT_EQ(toldProbe, QList<bool>({false}));
  // Read by a second window while the first is still open: the choice is stored when the item is
  // toggled, not when the window closes.
  EXPECT_FALSE(GraphWindow().PathProbe());
  probe->trigger();
  EXPECT_EQ(toldProbe, QList<bool>({false, true}));
  EXPECT_TRUE(GraphWindow().PathProbe());
}

// The main window's path watch follows the graph's check (the program
// turns it on by the kept setting at its start).
class MainWindowSettings : public WindowFixture {
 protected:
  // In place before a test's body runs, so the settings saved there and the main window made after
  // them use the same temporary store.
  ConfigHome home;
};

// The kept thresholds are the run's from the start, and the dialog's are
// the run's at once.
TEST_F(MainWindowSettings, TheRunTakesTheGraphsThresholds) {
  DegradedThresholds kept;
  kept.lossPct = 2;
  kept.windowS = 120;
  // Saved before the main window is made, since the first checks expect the figures in use
  // straight after construction, with no dialog opened.
  SaveDegradedThresholds(kept);
  window = std::make_unique<HalvexMain>(engine, CRegional());
  EXPECT_EQ(window->DegradedThresholdsInUse().lossPct, 2);
  EXPECT_EQ(window->DegradedThresholdsInUse().windowS, 120);
  EXPECT_FALSE(window->DegradedThresholdsInUse().fixedRttMs);
  window->Graph().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window->Graph()));
  QTimer::singleShot(0, [] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    QApplication::setActiveWindow(dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    // Loss, window, the relative rule; an arrow to the fixed limit; its field.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("180"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  });
  // Returns once the queued keys have closed the dialog, so the checks below see what it accepted.
  window->Graph().findChild<QAction*>(QStringLiteral("Thresholds"))->trigger();
  EXPECT_EQ(window->DegradedThresholdsInUse().fixedRttMs, std::optional<std::int32_t>(180));
  // The keys only tabbed through this field, so accepting the dialog must hand back the kept 120
  // and not the default.
  EXPECT_EQ(window->DegradedThresholdsInUse().windowS, 120);
}

TEST_F(MainWindowSettings, ThePathWatchFollowsTheGraphsCheck) {
  // Off is the opposite of the default, so an unchecked item below proves that the stored value
  // was read.
  SavePathProbeSetting(false);
  window = std::make_unique<HalvexMain>(engine, CRegional());
  QAction* probe = window->Graph().findChild<QAction*>(QStringLiteral("PathProbe"));
  EXPECT_FALSE(probe->isChecked());
  EXPECT_FALSE(window->Path().Enabled());
  probe->trigger();
  // One trigger has to reach both places: the running path watch at once, and the store for the
  // next start. The second trigger checks the same the other way.
  EXPECT_TRUE(window->Path().Enabled());
  EXPECT_TRUE(PathProbeSetting());
  probe->trigger();
  EXPECT_FALSE(window->Path().Enabled());
  EXPECT_FALSE(PathProbeSetting());
}

}  // namespace
}  // namespace halvex::test
