// The main window on a small screen: 910 x 512 logical pixels, as a 1366 x
// 768 screen at scale 1.5 gives. The program runs on an offscreen screen of
// that size (see CMakeLists.txt), so the form's place would reach past it;
// built with HALVEX_SCALED_SCREEN it runs on the 1366 x 768 screen itself,
// scaled by 1.5.
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include "WindowFixture.h"
#include "window/ScreenPlacement.h"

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

TEST(WhollyOnScreen, LeavesOutTheLogicalPixelThatRoundingAdds) {
  struct Case {
    QRect available;
    double scale;
    QSize expected;
  };
  const Case cases[] = {
      {{0, 0, 911, 512}, 1.5, {910, 512}},     // 1366 x 768 device pixels
      {{0, 0, 910, 512}, 1.5, {910, 512}},     // 1365 x 768
      {{0, 0, 1093, 614}, 1.25, {1092, 613}},  // 1366 x 767 or 768: 613 fits both
      {{0, 0, 1366, 768}, 1.0, {1366, 768}},   // whole scales lose nothing
      {{0, 0, 683, 384}, 2.0, {683, 384}},    {{1366, 32, 911, 480}, 1.5, {910, 480}},
  };
  for (const Case& c : cases) {
    const QRect inside = WhollyOnScreen(c.available, c.scale);
    EXPECT_EQ(inside.topLeft(), c.available.topLeft());
    EXPECT_EQ(inside.size(), c.expected) << c.available.width() << " at " << c.scale;
  }
}

using SmallScreen = WindowFixture;

#ifdef HALVEX_SCALED_SCREEN
TEST_F(SmallScreen, AtScaleOneAndAHalfTheWindowEndsOnTheScreensLastPixel) {
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  ASSERT_DOUBLE_EQ(screen->devicePixelRatio(), 1.5) << "the test runs on its own scaled screen";
  // Qt rounds 910 2/3 up: the area it gives reaches past the last pixel.
  ASSERT_EQ(screen->availableGeometry().width(), 911);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  const QRect frame = window->frameGeometry();
  // 1366 device pixels hold 910 2/3 logical ones: the frame ends at 910.
  EXPECT_LE((frame.right() + 1) * 1.5, 1366.0) << frame.right();
  EXPECT_EQ(frame.right() + 1, 910);
  EXPECT_GE(frame.left(), 0);
}
#else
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
#endif

}  // namespace
}  // namespace halvex::test
