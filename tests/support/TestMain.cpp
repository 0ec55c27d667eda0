// One main for every test program: a QApplication on the offscreen platform,
// so window tests run headless and test discovery works without a display.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // No test reaches the desktop bus of the person running it: a test that
  // wants a bus starts its own (support/NotificationBus.h).
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/halvex-tests-have-no-session-bus", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
