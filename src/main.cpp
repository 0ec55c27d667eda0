// Halvex starts with its main window: load, show, run the event loop.
#include <QApplication>

#include "app/HalvexMain.h"
#include "echo/IcmpEchoEngine.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  halvex::IcmpEchoEngine engine;
  halvex::HalvexMain window(engine);
  window.show();
  return app.exec();
}
