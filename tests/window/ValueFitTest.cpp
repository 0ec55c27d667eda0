// Every value the main window writes shows whole in its box under every
// locale the tests make: the dates and times as the regional settings write
// them (a Japanese date is twice as wide as a C one), the counters, the
// rate, the round trip and the status.
#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionFrame>

#include "WindowFixture.h"
#include "platform/Regional.h"
#include "support/Locales.h"

namespace halvex::test {
namespace {

struct LocaleCase {
  const char* source;
  const char* charmap;
};

// The locales of the machine's setup (de_DE, en_US) and those the log tests
// generate (ja_JP, ar_EG, a Latin-1 de_DE); each generated here, so none
// depends on what the machine has installed.
const LocaleCase kLocales[] = {
    {"C", ""},          {"en_US", "UTF-8"}, {"de_DE", "UTF-8"},
    {"ja_JP", "UTF-8"}, {"ar_EG", "UTF-8"}, {"de_DE", "ISO-8859-1"},
};

// The room a line edit has for its text, from the style as the line edit
// asks it, less its two-pixel margins on either side.
int Room(QLineEdit& box) {
  QStyleOptionFrame option;
  option.initFrom(&box);
  option.rect = box.contentsRect();
  option.lineWidth = box.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &box);
  option.state |= QStyle::State_Sunken | QStyle::State_ReadOnly;
  return box.style()->subElementRect(QStyle::SE_LineEditContents, &option, &box).width() - 4;
}

class ValueFit : public WindowFixture, public ::testing::WithParamInterface<LocaleCase> {};

TEST_P(ValueFit, EveryValueShowsWholeInItsBox) {
  const LocaleCase locale = GetParam();
  QString folder, name = QString::fromLatin1(locale.source);
  if (*locale.charmap) {
    QString why;
    folder = GeneratedLocaleFolder(name, QString::fromLatin1(locale.charmap), &why);
    ASSERT_FALSE(folder.isEmpty()) << why.toStdString();
    name += u'.' + QString::fromLatin1(locale.charmap);
  }
  ScopedLocale scoped(name, folder);
  ASSERT_TRUE(scoped.Ok()) << name.toStdString();
  window.reset();
  window = std::make_unique<HalvexMain>(engine, Regional::FromCLocale());
  window->show();

  // Answers with a round trip, a failure, answers again: every box written.
  engine.Add(3, 0, 987);
  engine.Add(1, 11003);
  engine.Add(2, 0, 12);
  StopAt(5);
  StartRun();
  ASSERT_FALSE(Text("StopTime").isEmpty());
  if (const QByteArray pictures = qgetenv("HALVEX_TEST_PICTURES"); !pictures.isEmpty())
    window->grab().save(QString::fromLocal8Bit(pictures) + u'/' + name + QStringLiteral(".png"));
  ASSERT_FALSE(Text("PingStatus").isEmpty());

  for (const char* name : {"StartTime", "StopTime", "GoodPing", "BadPing", "Percentage", "PingRate",
                           "PingStatus", "MaxReplyTime", "HostIp"}) {
    QLineEdit* box = Box(name);
    const QString text = box->text();
    const int width = QFontMetrics(box->font()).horizontalAdvance(text);
    EXPECT_LE(width + 1, Room(*box)) << name << " '" << text.toStdString() << "' needs " << width
                                     << " px in " << box->font().toString().toStdString();
    // Nothing scrolled out of sight: the box's edges show the text's start
    // and end (left and right, or right and left for a right-to-left text).
    const QRect inside = box->contentsRect();
    const int left = box->cursorPositionAt(QPoint(inside.left() + 3, inside.center().y()));
    const int right = box->cursorPositionAt(QPoint(inside.right() - 1, inside.center().y()));
    EXPECT_TRUE((left == 0 && right == text.size()) || (left == text.size() && right == 0))
        << name << " '" << text.toStdString() << "' shows only positions " << left << " to "
        << right;
  }
  // The dates are what the regional settings make, not shortened.
  const Regional regional = Regional::FromCLocale();
  EXPECT_EQ(Text("StartTime"), FormatShortDate(clock.now, regional) + QStringLiteral("  ") +
                                   FormatLongTime(clock.now, regional));
}

INSTANTIATE_TEST_SUITE_P(GeneratedLocales, ValueFit, ::testing::ValuesIn(kLocales),
                         [](const ::testing::TestParamInfo<LocaleCase>& info) {
                           std::string name = info.param.source;
                           for (const char* c = info.param.charmap; *c; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

}  // namespace
}  // namespace halvex::test
