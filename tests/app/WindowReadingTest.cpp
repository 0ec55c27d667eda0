// The main window and its two dialogs as screen readers and dark themes meet
// them: a name for every control, labels tied to their boxes, the state the
// colours show in words, and text that stays readable on every fixed fill.
#include <QAccessible>
#include <QApplication>
#include <QListWidget>
#include <QTest>

#include "WindowFixture.h"
#include "about/HalvexAbout.h"
#include "app/WindowHelpers.h"
#include "log/File2Save.h"
#include "support/DarkPalette.h"

namespace halvex::test {
namespace {

using WindowReading = WindowFixture;

QString AccessibleText(QWidget* widget, QAccessible::Text which) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
  return iface ? iface->text(which) : QStringLiteral("<no interface>");
}

QAccessible::Role AccessibleRole(QWidget* widget) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
  return iface ? iface->role() : QAccessible::NoRole;
}

// The form's own controls: the named direct children of a window, without
// the plain frames that draw separator lines.
QList<QWidget*> FormControls(QWidget& window) {
  QList<QWidget*> controls;
  for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (!child->objectName().isEmpty() && !child->objectName().startsWith(u"qt_") &&
        child->metaObject() != &QFrame::staticMetaObject)
      controls.append(child);
  return controls;
}

void ExpectEveryControlNamed(QWidget& window) {
  const QList<QWidget*> controls = FormControls(window);
  EXPECT_GT(controls.size(), 3);
  for (QWidget* control : controls)
    EXPECT_FALSE(AccessibleText(control, QAccessible::Name).trimmed().isEmpty())
        << window.objectName().toStdString() << "." << control->objectName().toStdString();
}

TEST_F(WindowReading, EveryControlHasItsNameAndTheWindowIsAWindow) {
  ExpectEveryControlNamed(*window);
  EXPECT_EQ(AccessibleRole(window.get()), QAccessible::Window);
  EXPECT_EQ(AccessibleText(window.get(), QAccessible::Name), "Halvex   V1.2.0.0");

  const std::pair<const char*, const char*> names[] = {
      {"IPList", "IP Address Only"},
      {"HostIp", "IP Address"},
      {"Bytes2Send", "Packet Size"},
      {"TimeOut", "Ping TimeOut in ms"},
      {"DelayCount", "Ping Interval (x10ms)"},
      {"GoodPing", "Pass"},
      {"BadPing", "Fail"},
      {"Percentage", "Failure rate"},
      {"PingRate", "Bit Rate"},
      {"PingStatus", "Last Error Status"},
      {"MaxReplyTime", "Max RoundTrip"},
      {"Data2Send", "Data byte"},
      {"UserName", "User name"},
      {"StartTime", "Start time"},
      {"StopTime", "Stop time"},
      {"SaveLogFile", "Choose log file"},
      {"FileSaved", "Open log file"},
      {"Help", "About Halvex"},
      {"ExitButton", "Exit"},
      {"StartPing", "Start Ping"},
      {"StopPing", "Stop Ping"},
      {"NetSend", "On a continuous Error send message to User :"},
  };
  for (const auto& [control, name] : names)
    EXPECT_EQ(AccessibleText(Find<QWidget>(control), QAccessible::Name), name) << control;
  EXPECT_EQ(AccessibleText(Find<QWidget>("FileSaved"), QAccessible::Description),
            window->State().LogFilePath);

  // Labels beside a box are tied to it.
  const std::pair<const char*, const char*> buddies[] = {
      {"Label1", "IPList"},       {"Label6", "HostIp"},     {"Label11", "Bytes2Send"},
      {"Label7", "TimeOut"},      {"Label8", "DelayCount"}, {"Label9", "GoodPing"},
      {"Label10", "BadPing"},     {"Label12", "PingRate"},  {"Label2", "PingStatus"},
      {"Label4", "MaxReplyTime"}, {"Label15", "StartTime"}, {"Label5", "StopTime"},
  };
  for (const auto& [label, box] : buddies)
    EXPECT_EQ(Find<QLabel>(label)->buddy(), Find<QWidget>(box)) << label;

  // The host box's name follows its label.
  Find<QCheckBox>("IPOnly")->click();
  EXPECT_EQ(AccessibleText(Find<QWidget>("IPList"), QAccessible::Name), "IP / Host Name");
}

TEST_F(WindowReading, PassAndFailSayInWordsWhatTheirColoursShow) {
  // Echo 0 is the start's first echo; the loop's echoes 1 and 2 answer and fail.
  engine.Add(2, 0);
  engine.Add(1, 11010);
  engine.Add(1, 0);
  QString afterGood, afterFailed;
  const auto fail = [this] { return AccessibleText(Box("BadPing"), QAccessible::Description); };
  engine.At(2, [&] { afterGood = fail(); });
  engine.At(3, [&] {
    afterFailed = fail();
    Later([this] { Click("StopPing"); });
  });
  const QString idle = fail();
  StartRun();
  EXPECT_EQ(afterGood, "The last echo was answered");
  EXPECT_EQ(afterFailed, "The last echo failed");
  EXPECT_EQ(idle, "Not pinging");
  EXPECT_EQ(fail(), "Not pinging");
  EXPECT_EQ(AccessibleText(Box("GoodPing"), QAccessible::Description), "Not pinging");
}

TEST_F(WindowReading, TheChooserAndTheAboutDialogAreNamedTooAndKeepTheirCaptions) {
  File2Save chooser(*window, window.get());
  ExpectEveryControlNamed(chooser);
  EXPECT_EQ(chooser.windowTitle(), "Dialog Caption");
  EXPECT_EQ(AccessibleRole(&chooser), QAccessible::Dialog);
  EXPECT_FALSE(AccessibleText(&chooser, QAccessible::Name).isEmpty());
  for (const char* list : {"FileName", "Drive1", "Dir1", "File1"})
    EXPECT_FALSE(chooser.findChild<QWidget*>(list)->accessibleName().isEmpty()) << list;

  HalvexAbout about;
  ExpectEveryControlNamed(about);
  EXPECT_EQ(about.windowTitle(), "About Halvex");
  EXPECT_EQ(AccessibleRole(&about), QAccessible::Dialog);
}

// ---- dark themes ----

// One fill and the text drawn on it, as a control paints them.
struct Paint {
  QString where;
  QColor fill, text;
};

QList<Paint> Paints(QWidget& window) {
  QList<Paint> paints;
  for (QWidget* control : FormControls(window)) {
    const QPalette p = control->palette();
    const QString name = control->objectName();
    const auto add = [&](QPalette::ColorRole fill, QPalette::ColorRole text,
                         const QPalette& fillPalette) {
      paints.append(
          {name, fillPalette.color(QPalette::Active, fill), p.color(QPalette::Active, text)});
    };
    if (qobject_cast<QLineEdit*>(control) || qobject_cast<QListWidget*>(control)) {
      add(QPalette::Base, QPalette::Text, p);
    } else if (qobject_cast<QComboBox*>(control)) {
      add(QPalette::Base, QPalette::Text, p);
      add(QPalette::Button, QPalette::ButtonText, p);
    } else if (qobject_cast<QPushButton*>(control)) {
      add(QPalette::Button, QPalette::ButtonText, p);
    } else if (auto* label = qobject_cast<QLabel*>(control); label && label->text().isEmpty()) {
      continue;  // a picture
    } else {
      // Labels, check and option boxes: their text on their own fill when
      // they paint one, else on the window behind them.
      add(QPalette::Window, QPalette::WindowText,
          control->autoFillBackground() ? p : window.palette());
    }
  }
  return paints;
}

// The three windows built under one application palette.
struct Windows {
  Windows(EchoEngine& engine, const QPalette& palette) {
    QApplication::setPalette(palette);
    main = std::make_unique<HalvexMain>(engine, Regional{});
    chooser = std::make_unique<File2Save>(*main, main.get());
    about = std::make_unique<HalvexAbout>();
  }
  QList<Paint> All() const { return Paints(*main) + Paints(*chooser) + Paints(*about); }
  std::unique_ptr<HalvexMain> main;
  std::unique_ptr<File2Save> chooser;
  std::unique_ptr<HalvexAbout> about;
};

class DarkTheme : public WindowFixture {
 protected:
  void TearDown() override {
    QApplication::setPalette(original);
    WindowFixture::TearDown();
  }
  const QPalette original = QApplication::palette();
};

TEST_F(DarkTheme, AFixedFillComesWithAFixedTextAndViceVersa) {
  const QList<Paint> light = Windows(engine, original).All();
  const QList<Paint> dark = Windows(engine, DarkPalette()).All();
  ASSERT_EQ(light.size(), dark.size());
  ASSERT_GT(light.size(), 30);
  // The form writes these two in the theme's highlight colour on its grey;
  // the next test shows that the colour is kept readable there.
  const QStringList highlighted{"Percentage", "PingRate"};
  for (qsizetype i = 0; i < light.size(); ++i) {
    if (highlighted.contains(light[i].where)) continue;
    const bool fixedFill = light[i].fill == dark[i].fill;
    const bool fixedText = light[i].text == dark[i].text;
    EXPECT_EQ(fixedFill, fixedText)
        << light[i].where.toStdString() << ": fill " << (fixedFill ? "fixed" : "themed")
        << ", text " << (fixedText ? "fixed" : "themed");
  }
}

TEST_F(DarkTheme, EveryTextIsReadableOnItsFill) {
  // Pass and Fail keep the form's own colour pairs (green or red on grey),
  // whose state the accessible description also tells.
  const QStringList formPairs{"GoodPing", "BadPing"};
  for (const QPalette& palette : {DarkPalette(), original}) {
    const Windows windows(engine, palette);
    for (const Paint& paint : windows.All()) {
      if (formPairs.contains(paint.where)) continue;
      EXPECT_GE(ContrastRatio(paint.text, paint.fill), 4.5)
          << paint.where.toStdString() << ": " << paint.text.name().toStdString() << " on "
          << paint.fill.name().toStdString()
          << (palette == original ? " (light theme)" : " (dark theme)");
    }
  }
}

TEST(Contrast, FollowsTheWcagFormula) {
  EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
  EXPECT_NEAR(ContrastRatio(Qt::white, Qt::white), 1.0, 1e-9);
  EXPECT_NEAR(ContrastRatio(QColor(118, 118, 118), Qt::white), 4.54, 0.01);
  EXPECT_NEAR(ContrastRatio(Qt::white, QColor(224, 224, 224)), 1.32, 0.01);
  // A light highlight is darkened until it reads on the grey; a dark one stays.
  const QColor grey(224, 224, 224);
  const QColor darkened = ReadableOn(QColor(42, 130, 218), grey);
  EXPECT_GE(ContrastRatio(darkened, grey), 4.5);
  EXPECT_LT(ContrastRatio(darkened, grey), 5.5);
  EXPECT_EQ(ReadableOn(QColor(0, 0, 128), grey), QColor(0, 0, 128));
}

}  // namespace
}  // namespace halvex::test
