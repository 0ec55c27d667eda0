// Halvex starts with its main window: load, show, run the event loop.
#include <QApplication>

#include "app/HalvexMain.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  halvex::HalvexMain window;
  window.show();
  return app.exec();
}
