// The main window on a small screen: 910 x 512 logical pixels, as a 1366 x
// 768 screen at scale 1.5 gives. The program runs on an offscreen screen of
// that size (see CMakeLists.txt), so the form's place would reach past it.
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include "WindowFixture.h"
#include "app/ScreenPlacement.h"

namespace halvex::test {
namespace {

TEST(PlaceInside, KeepsTheFormsPlaceWhenItFitsElseMovesTheLeast) {
  const QRect screen(0, 0, 1366, 768);
  const QRect secondScreen(1366, 0, 1024, 600);
  struct Case {
    QRect frame, available;
    QPoint expected;
  };
  const Case cases[] = {
      {{316, 50, 612, 310}, screen, {316, 50}},              // fits: the form's place
      {{316, 50, 612, 310}, {0, 0, 910, 512}, {298, 50}},    // right edge moved in only
      {{316, 300, 612, 310}, {0, 0, 910, 512}, {298, 202}},  // right and bottom
      {{-40, -10, 612, 310}, screen, {0, 0}},                // off the left and top
      {{316, 50, 612, 310}, {0, 0, 500, 300}, {0, 0}},       // larger than the screen
      {{1500, 50, 612, 310}, secondScreen, {1500, 50}},      // on a second screen
      {{2000, 400, 612, 310}, secondScreen, {1778, 290}},
      {{316, 50, 612, 310}, {0, 32, 910, 480}, {298, 50}},  // below a top panel
      {{316, 10, 612, 310}, {0, 32, 910, 480}, {298, 32}},
  };
  for (const Case& c : cases) {
    const QPoint place = PlaceInside(c.frame, c.available);
    EXPECT_EQ(place, c.expected) << c.frame.x() << "," << c.frame.y();
    EXPECT_TRUE(c.available.contains(QRect(place, c.frame.size())) ||
                c.frame.width() > c.available.width() || c.frame.height() > c.available.height());
  }
}

using SmallScreen = WindowFixture;

TEST_F(SmallScreen, TheShownWindowLiesWhollyOnTheScreenMovedOnlyAsFarAsNeeded) {
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect available = screen->availableGeometry();
  ASSERT_EQ(available.size(), QSize(910, 512)) << "the test runs on its own small screen";
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  const QRect frame = window->frameGeometry();
  EXPECT_TRUE(available.contains(frame))
      << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
  // Flush with the right edge, and still at the form's height.
  EXPECT_EQ(frame.right(), available.right());
  EXPECT_EQ(window->geometry().top(), 50) << "the form's top stays where it fits";
  // Exit, at the far right of the window, can be reached.
  QWidget* exitButton = Find<QWidget>("ExitButton");
  const QRect exitOnScreen(exitButton->mapToGlobal(QPoint(0, 0)), exitButton->size());
  EXPECT_TRUE(available.contains(exitOnScreen));
}

}  // namespace
}  // namespace halvex::test
