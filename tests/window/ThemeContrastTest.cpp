// Every text of the three windows read from their pixels, as they really
// show under the desktop's looks: the default light one, a dark Fusion
// palette, the Adwaita-Dark style and GTK's dark Adwaita theme. The fill is
// what is really behind each text, also where a style paints its own.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QListWidget>
#include <QProcess>
#include <QRadioButton>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTest>

#include "WindowFixture.h"
#include "about/HalvexAbout.h"
#include "log/File2Save.h"
#include "support/DarkPalette.h"
#include "support/TextContrast.h"

namespace halvex::test {
namespace {

enum class Look { Light, DarkFusion, AdwaitaDark, GtkAdwaitaDark };

const char* LookName(Look look) {
  switch (look) {
    case Look::Light:
      return "Light";
    case Look::DarkFusion:
      return "DarkFusion";
    case Look::AdwaitaDark:
      return "AdwaitaDark";
    case Look::GtkAdwaitaDark:
      return "GtkAdwaitaDark";
  }
  return "?";
}

// Set in the child process that runs under GTK's platform theme.
constexpr char kUnderGtk[] = "HALVEX_TEST_UNDER_GTK_THEME";

struct Reading {
  QString where;
  TextOnFill seen;
};

// The part of `control` where its text is drawn, in its own coordinates:
// without frames, check marks and arrows, whose colours are not the text's.
QRect TextArea(QWidget& control) {
  QStyle* style = control.style();
  if (auto* check = qobject_cast<QCheckBox*>(&control)) {
    QStyleOptionButton option;
    option.initFrom(check);
    return style->subElementRect(QStyle::SE_CheckBoxContents, &option, check);
  }
  if (auto* radio = qobject_cast<QRadioButton*>(&control)) {
    QStyleOptionButton option;
    option.initFrom(radio);
    return style->subElementRect(QStyle::SE_RadioButtonContents, &option, radio);
  }
  if (auto* combo = qobject_cast<QComboBox*>(&control)) {
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    return style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo)
        .adjusted(1, 2, -1, -2);
  }
  if (auto* label = qobject_cast<QLabel*>(&control)) return label->contentsRect();
  // Line edits and push buttons: inside their frame.
  return control.rect().adjusted(3, 3, -3, -3);
}

bool ShowsText(QWidget& control) {
  if (auto* label = qobject_cast<QLabel*>(&control)) return !label->text().trimmed().isEmpty();
  if (auto* button = qobject_cast<QAbstractButton*>(&control)) return !button->text().isEmpty();
  if (auto* combo = qobject_cast<QComboBox*>(&control))
    return !combo->isEditable() && !combo->currentText().isEmpty();
  if (auto* edit = qobject_cast<QLineEdit*>(&control)) return !edit->text().isEmpty();
  return false;
}

// Every text shown in `window`, measured in a picture of it.
QList<Reading> ReadTexts(QWidget& window, const QString& moment) {
  const QImage picture = window.grab().toImage();
  if (const QByteArray folder = qgetenv("HALVEX_TEST_PICTURES"); !folder.isEmpty()) {
    QDir().mkpath(QString::fromLocal8Bit(folder));
    picture.save(QDir(QString::fromLocal8Bit(folder)).filePath(moment + QStringLiteral(".png")));
  }
  QList<Reading> readings;
  for (QWidget* control : window.findChildren<QWidget*>()) {
    if (!control->isVisibleTo(&window) || control->window() != &window) continue;
    const QString where =
        moment + u' ' +
        (control->objectName().isEmpty() || control->objectName().startsWith(u"qt_")
             ? control->parentWidget()->objectName() + QStringLiteral(".field")
             : control->objectName());
    if (auto* list = qobject_cast<QListWidget*>(control)) {
      // Each row on its own fill: a selected row is drawn on the highlight.
      for (int row = 0; row < list->count(); ++row) {
        const QRect item = list->visualItemRect(list->item(row));
        if (item.isEmpty() || !list->viewport()->rect().contains(item)) continue;
        const QRect area(list->viewport()->mapTo(&window, item.topLeft()), item.size());
        readings.append({where + u'[' + list->item(row)->text() + u']',
                         MeasureText(picture, area.adjusted(1, 1, -1, -1))});
      }
      continue;
    }
    if (!ShowsText(*control)) continue;
    const QRect area = TextArea(*control);
    readings.append(
        {where, MeasureText(picture, QRect(control->mapTo(&window, area.topLeft()), area.size()))});
  }
  return readings;
}

void ExpectReadable(const QList<Reading>& readings) {
  EXPECT_GT(readings.size(), 3);
  for (const Reading& reading : readings) {
    const std::string where = reading.where.toStdString();
    // A text in the colour of its fill leaves no ink at all.
    EXPECT_GE(reading.seen.inkPixels, 4)
        << where << ": no text to be seen on " << reading.seen.fill.name().toStdString();
    EXPECT_GE(reading.seen.ratio, 4.5)
        << where << ": " << reading.seen.text.name().toStdString() << " on "
        << reading.seen.fill.name().toStdString() << " is " << reading.seen.ratio << ":1";
  }
}

// The reading of one control at one moment, for the cases named below.
TextOnFill Seen(const QList<Reading>& readings, const QString& where) {
  for (const Reading& reading : readings)
    if (reading.where == where) return reading.seen;
  ADD_FAILURE() << "nothing read at " << where.toStdString();
  return {};
}

// The window in use is the active one; some themes dim an inactive one.
void Activate(QWidget& window) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
}

class ThemeContrast : public WindowFixture, public ::testing::WithParamInterface<Look> {
 protected:
  void SetUp() override {
    originalStyle = QApplication::style()->name();
    originalPalette = QApplication::palette();
    switch (GetParam()) {
      case Look::Light:
        break;
      case Look::DarkFusion:
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(DarkPalette());
        break;
      case Look::AdwaitaDark: {
        if (!QStyleFactory::keys().contains(QStringLiteral("Adwaita-Dark"), Qt::CaseInsensitive))
          GTEST_SKIP() << "the Adwaita-Dark style is not installed (Debian: adwaita-qt6)";
        QStyle* style = QStyleFactory::create(QStringLiteral("Adwaita-Dark"));
        QApplication::setStyle(style);
        QApplication::setPalette(style->standardPalette());
        break;
      }
      case Look::GtkAdwaitaDark:
        // The platform theme is chosen when the program starts: this look is
        // measured by a child process started under it (see the test).
        if (!qEnvironmentVariableIsSet(kUnderGtk)) return;
        break;
    }
    WindowFixture::SetUp();
  }

  void TearDown() override {
    WindowFixture::TearDown();
    QApplication::setStyle(QStyleFactory::create(originalStyle));
    QApplication::setPalette(originalPalette);
  }

  QString Moment(const char* what) const {
    return QString::fromLatin1(LookName(GetParam())) + u'-' + QString::fromLatin1(what);
  }

  // Runs the current test again in a child process under GTK's dark
  // Adwaita theme, on an X server of its own (GTK needs a display even where
  // Qt draws offscreen).
  void RunUnderGtkTheme() {
    const QString plugin = QDir(QLibraryInfo::path(QLibraryInfo::PluginsPath))
                               .filePath(QStringLiteral("platformthemes/libqgtk3.so"));
    if (!QFileInfo::exists(plugin))
      GTEST_SKIP() << "GTK's platform theme for Qt is not installed (Debian: "
                      "qt6-gtk-platformtheme)";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), QStringLiteral("gtk3"));
    environment.insert(QStringLiteral("GTK_THEME"), QStringLiteral("Adwaita:dark"));
    environment.insert(QString::fromLatin1(kUnderGtk), QStringLiteral("1"));
    environment.remove(QStringLiteral("XAUTHORITY"));
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // xvfb-run gives the child an X server on a free display of its own.
    child.start(QStringLiteral("xvfb-run"),
                {QStringLiteral("-a"), QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=%1.%2")
                     .arg(QString::fromLatin1(test->test_suite_name()),
                          QString::fromLatin1(test->name()))});
    if (!child.waitForFinished(90000)) {
      child.kill();
      child.waitForFinished(5000);
      FAIL() << "the child under the GTK theme did not end";
    }
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
  }

  bool InParent() const {
    return GetParam() == Look::GtkAdwaitaDark && !qEnvironmentVariableIsSet(kUnderGtk);
  }

  QString originalStyle;
  QPalette originalPalette;
};

TEST_P(ThemeContrast, TheDialogsTextsRead) {
  if (InParent()) return RunUnderGtkTheme();
  File2Save chooser(*window, window.get());
  chooser.show();
  Activate(chooser);
  ExpectReadable(ReadTexts(chooser, Moment("chooser")));
  chooser.close();

  HalvexAbout about;
  about.show();
  Activate(about);
  ExpectReadable(ReadTexts(about, Moment("about")));
}

TEST_P(ThemeContrast, TheMainWindowsTextsReadIdleAndDuringARun) {
  if (InParent()) return RunUnderGtkTheme();
  window->show();
  Activate(*window);
  const QList<Reading> idle = ReadTexts(*window, Moment("idle"));
  ExpectReadable(idle);
  // The log path button keeps its blue fill under every style (Fusion
  // lightens it; Adwaita paints its own grey).
  const QColor logFill = Seen(idle, Moment("idle") + QStringLiteral(" FileSaved")).fill;
  EXPECT_GE(logFill.hsvSaturation(), 32)
      << "the log path button lost its fill: " << logFill.name().toStdString();
  EXPECT_NEAR(logFill.hsvHue(), 240, 20) << logFill.name().toStdString();
  // The host box keeps its drop-down arrow (Adwaita draws a box smaller
  // than it likes flat, without one): a mark that stands out 3:1 from its
  // fill, as any graphic a user must see.
  {
    auto* hosts = Find<QComboBox>("IPList");
    QStyleOptionComboBox option;
    option.initFrom(hosts);
    option.editable = hosts->isEditable();
    const QRect arrow = hosts->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                       QStyle::SC_ComboBoxArrow, hosts);
    const TextOnFill seen = MeasureText(
        window->grab().toImage(), QRect(hosts->mapTo(window.get(), arrow.topLeft()), arrow.size()));
    EXPECT_GE(seen.inkPixels, 4) << "the host box shows no arrow";
    EXPECT_GE(seen.ratio, 3.0) << "the host box's arrow: " << seen.text.name().toStdString()
                               << " on " << seen.fill.name().toStdString();
  }

  // Echo 0 is the start's; echo 1 answers, echo 2 fails, echo 3 answers.
  engine.Add(2, 0, 3);
  engine.Add(1, 11010);
  engine.Add(1, 0, 4);
  QList<Reading> answered, failed;
  bool ipOnlyEnabled = true;
  engine.At(2, [&] {
    ipOnlyEnabled = Find<QCheckBox>("IPOnly")->isEnabled();
    answered = ReadTexts(*window, Moment("run-answered"));
  });
  engine.At(3, [&] {
    failed = ReadTexts(*window, Moment("run-failed"));
    Later([this] { Click("StopPing"); });
  });
  StartRun();
  ASSERT_FALSE(answered.isEmpty());
  ASSERT_FALSE(failed.isEmpty());
  ExpectReadable(answered);
  ExpectReadable(failed);
  const QList<Reading> stopped = ReadTexts(*window, Moment("stopped"));
  ExpectReadable(stopped);

  // The cases seen to fail on screenshots: Fail's red count on grey, the
  // disabled IP-only box during a run, the failure rate after it.
  EXPECT_FALSE(ipOnlyEnabled);
  EXPECT_GE(Seen(answered, Moment("run-answered") + QStringLiteral(" BadPing")).ratio, 4.5);
  EXPECT_GE(Seen(failed, Moment("run-failed") + QStringLiteral(" GoodPing")).ratio, 4.5);
  EXPECT_GE(Seen(answered, Moment("run-answered") + QStringLiteral(" IPOnly")).ratio, 4.5);
  EXPECT_GE(Seen(stopped, Moment("stopped") + QStringLiteral(" Percentage")).ratio, 4.5);
}

INSTANTIATE_TEST_SUITE_P(Looks, ThemeContrast,
                         ::testing::Values(Look::Light, Look::DarkFusion, Look::AdwaitaDark,
                                           Look::GtkAdwaitaDark),
                         [](const ::testing::TestParamInfo<Look>& info) {
                           return std::string(LookName(info.param));
                         });

}  // namespace
}  // namespace halvex::test
