// Halvex starts with its main window: load, show, run the event loop.
// The session-end signals are a close of that window.
#include <QApplication>

#include "app/HalvexMain.h"
#include "echo/IcmpEchoEngine.h"
#include "platform/SessionEndSignals.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  halvex::IcmpEchoEngine engine;
  halvex::HalvexMain window(engine);
  // Shutdown, logout, kill and Ctrl+C close the window as the user would.
  halvex::CloseOnSessionEnd(window);
  window.show();
  return app.exec();
}
