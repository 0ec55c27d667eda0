// The main window and its two dialogs as screen readers and dark themes meet
// them: a name for every control, labels tied to their boxes, the state the
// colours show in words, and text that stays readable on every fixed fill.
#include <QAccessible>
#include <QApplication>
#include <QListWidget>
#include <QTest>

#include "WindowFixture.h"
#include "about/HalvexAbout.h"
#include "window/WindowHelpers.h"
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
// A plain widget that groups controls counts, and so do the controls in it.
QList<QWidget*> FormControls(QWidget& window) {
  QList<QWidget*> controls;
  for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (!child->objectName().isEmpty() && !child->objectName().startsWith(u"qt_") &&
        child->metaObject() != &QFrame::staticMetaObject) {
      controls.append(child);
      if (child->metaObject() == &QWidget::staticMetaObject) controls += FormControls(*child);
    }
  return controls;
}

QAccessible::State AccessibleState(QWidget* widget) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
  return iface ? iface->state() : QAccessible::State();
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

// What is typed into the host box is its value, never its name; its text
// field is named too.
TEST_F(WindowReading, TheHostBoxKeepsItsNameWhileTextIsTyped) {
  auto* hostBox = Find<QComboBox>("IPList");
  QLineEdit* field = hostBox->lineEdit();
  ASSERT_NE(field, nullptr);
  field->setFocus();
  QTest::keyClicks(field, "127.0.0.1");
  ASSERT_EQ(hostBox->currentText(), "127.0.0.1");
  EXPECT_EQ(AccessibleRole(hostBox), QAccessible::ComboBox);
  EXPECT_EQ(AccessibleText(hostBox, QAccessible::Name), "IP Address Only");
  EXPECT_EQ(AccessibleText(hostBox, QAccessible::Value), "127.0.0.1");
  EXPECT_EQ(AccessibleText(field, QAccessible::Name), "IP Address Only");
  // The text field is the box's child for screen readers.
  QAccessibleInterface* box = QAccessible::queryAccessibleInterface(hostBox);
  bool fieldIsChild = false;
  for (int i = 0; i < box->childCount(); ++i)
    fieldIsChild = fieldIsChild || (box->child(i) && box->child(i)->object() == field);
  EXPECT_TRUE(fieldIsChild);
  Find<QCheckBox>("IPOnly")->click();
  EXPECT_EQ(AccessibleText(hostBox, QAccessible::Name), "IP / Host Name");
  EXPECT_EQ(AccessibleText(field, QAccessible::Name), "IP / Host Name");
}

// Boxes the program writes are announced read-only and look and take focus
// as before; the boxes a user types in stay editable.
TEST_F(WindowReading, BoxesTheProgramWritesAreReadOnly) {
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  const struct {
    const char* box;
    bool readOnly;
  } boxes[] = {
      {"HostIp", true},     {"GoodPing", true},    {"BadPing", true},      {"Percentage", true},
      {"PingRate", true},   {"PingStatus", true},  {"MaxReplyTime", true}, {"StartTime", true},
      {"StopTime", true},   {"Bytes2Send", false}, {"TimeOut", false},     {"DelayCount", false},
      {"Data2Send", false}, {"UserName", false},
  };
  for (const auto& [name, readOnly] : boxes) {
    auto* box = Find<QLineEdit>(name);
    EXPECT_EQ(AccessibleRole(box), QAccessible::EditableText) << name;
    EXPECT_EQ(bool(AccessibleState(box).readOnly), readOnly) << name;
    if (!readOnly) continue;
    EXPECT_EQ(box->focusPolicy(), Qt::NoFocus) << name;
    EXPECT_EQ(box->cursor().shape(), Qt::ArrowCursor) << name;
    // Read-only changes nothing that shows.
    box->setText(QStringLiteral("1234"));
    const QImage asShown = box->grab().toImage();
    box->setReadOnly(false);
    const QImage editable = box->grab().toImage();
    box->setReadOnly(true);
    EXPECT_EQ(asShown, editable) << name;
  }
}

// The two option buttons are one group that their label names.
TEST_F(WindowReading, DataToSendNamesTheGroupOfItsTwoOptionButtons) {
  auto* sequence = Find<QWidget>("DataType0");
  auto* constant = Find<QWidget>("DataType1");
  QWidget* group = sequence->parentWidget();
  ASSERT_NE(group, window.get());
  EXPECT_EQ(constant->parentWidget(), group);
  EXPECT_EQ(Find<QLabel>("Label14")->buddy(), group);
  EXPECT_EQ(AccessibleRole(group), QAccessible::Grouping);
  EXPECT_EQ(AccessibleText(group, QAccessible::Name), "Data to Send");
  QAccessibleInterface* button = QAccessible::queryAccessibleInterface(sequence);
  ASSERT_NE(button->parent(), nullptr);
  EXPECT_EQ(button->parent()->object(), group);
  EXPECT_EQ(AccessibleText(sequence, QAccessible::Name), "Sequence");
  EXPECT_EQ(AccessibleText(constant, QAccessible::Name), "Constant");
  // They stay where the form puts them on the window.
  EXPECT_EQ(sequence->mapTo(window.get(), QPoint(0, 0)), QPoint(464, 136));
  EXPECT_EQ(constant->mapTo(window.get(), QPoint(0, 0)), QPoint(464, 160));
  // And keep their place in the form's Tab order.
  EXPECT_EQ(sequence->previousInFocusChain(), Find<QWidget>("MaxReplyTime"));
  EXPECT_EQ(sequence->nextInFocusChain(), constant);
  EXPECT_EQ(constant->nextInFocusChain(), Find<QWidget>("Data2Send"));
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
  // The volume list is named by what it is; the volume shown is its value.
  auto* volumes = chooser.findChild<QComboBox*>("Drive1");
  ASSERT_FALSE(volumes->currentText().isEmpty());
  EXPECT_EQ(AccessibleRole(volumes), QAccessible::ComboBox);
  EXPECT_EQ(AccessibleText(volumes, QAccessible::Name), "Drive");
  EXPECT_EQ(AccessibleText(volumes, QAccessible::Value), volumes->currentText());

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
