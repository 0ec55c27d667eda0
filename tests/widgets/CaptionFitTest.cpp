// Every caption of the main window and its two dialogs fits its control in
// the font that the window actually got, with the form's narrow face and
// without it.
#include <QFontDatabase>
#include <QFontInfo>

#include "window/WindowFixture.h"
#include "about/HalvexAbout.h"
#include "widgets/CaptionFit.h"
#include "log/File2Save.h"

namespace halvex::test {
namespace {

struct Caption {
  const char* control;
  const char* text;
};

// Every caption the three windows show, Label1's both texts among them.
const Caption kMainCaptions[] = {
    {"Label1", "IP / Host Name :"},
    {"Label1", "IP Address Only :"},
    {"Label6", "IP Address :"},
    {"Label11", "Packet Size :"},
    {"Label7", "Ping TimeOut in ms :"},
    {"Label8", "Ping Interval (x10ms) :"},
    {"Label9", "Pass :"},
    {"Label10", "Fail :"},
    {"Label12", "Bit Rate :"},
    {"Label14", "Data to Send :"},
    {"Label2", "Last Error Status :"},
    {"Label4", "Max RoundTrip :"},
    {"Label15", "Start time:"},
    {"Label5", "Stop time:"},
    {"DataSequence", "1 to FF"},
    {"IPOnly", "Ping to IP Address Only"},
    {"StopAfterError", "Stop after first error"},
    {"HighPer", "High Performance"},
    {"DataType0", "Sequence"},
    {"DataType1", "Constant"},
    {"NetSend", "On a continuous Error send message to User :"},
    {"LogFileYesNo", "Log File :"},
    {"StartPing", "Start Ping"},
    {"StopPing", "Stop Ping"},
};
const Caption kChooserCaptions[] = {{"OKButton", "OK"}, {"CancelButton", "Cancel"}};
const Caption kAboutCaptions[] = {
    {"lblTitle", "Halvex"},
    {"lblVersion", "Version 1.2.0.0"},
    {"Label3", nullptr},
    {"Label1", nullptr},
    {"Label2", nullptr},
    {"cmdOK", "OK"},
    {"cmdSysInfo", "&System Info..."},
};

template <size_t N>
void ExpectCaptionsFit(const QWidget& window, const Caption (&captions)[N]) {
  for (const Caption& caption : captions) {
    const auto* control = window.findChild<QWidget*>(QString::fromLatin1(caption.control));
    ASSERT_NE(control, nullptr) << caption.control;
    QString text = QString::fromLatin1(caption.text);
    if (!caption.text) text = qobject_cast<const QLabel*>(control)->text();
    ASSERT_FALSE(text.isEmpty()) << caption.control;
    EXPECT_LE(CaptionWidth(*control, text), CaptionRoom(*control))
        << caption.control << " \"" << text.toStdString() << "\" in "
        << QFontInfo(control->font()).family().toStdString() << " "
        << QFontInfo(control->font()).pixelSize() << " px";
  }
}

class CaptionFit : public WindowFixture {
 protected:
  void TearDown() override {
    SetFormFontFamily(original);
    WindowFixture::TearDown();
  }
  void CheckAllWindows() {
    ExpectCaptionsFit(*window, kMainCaptions);
    File2Save chooser(*window, window.get());
    ExpectCaptionsFit(chooser, kChooserCaptions);
    HalvexAbout about;
    ExpectCaptionsFit(about, kAboutCaptions);
  }
  const QString original = FormFontFamily();
};

TEST_F(CaptionFit, EveryCaptionFitsInTheFormsNarrowFace) {
  if (QFontDatabase::hasFamily(QStringLiteral("Liberation Sans Narrow"))) {
    EXPECT_EQ(QFontInfo(window->font()).family(), "Liberation Sans Narrow");
    EXPECT_EQ(QFontInfo(window->font()).pixelSize(), 11);
  }
  EXPECT_TRUE(Find<QPushButton>("StartPing")->font().bold());
  EXPECT_EQ(Find<QPushButton>("StartPing")->font().family(), window->font().family());
  CheckAllWindows();
}

TEST_F(CaptionFit, EveryCaptionStillFitsWhenTheNarrowFaceIsMissing) {
  window.reset();
  SetFormFontFamily(QStringLiteral("No Such Narrow Face"));
  window = std::make_unique<HalvexMain>(engine, CRegional());
  EXPECT_NE(QFontInfo(window->font()).family(), "No Such Narrow Face");
  CheckAllWindows();
}

}  // namespace
}  // namespace halvex::test
