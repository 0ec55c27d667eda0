// halvex --headless without the window's libraries: what halvex runs in its
// place for a run without a window (or what a unit may start directly).
#include <QStringList>

#include "headless/HeadlessRun.h"

int main(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
  arguments.removeAll(QStringLiteral("--headless"));
  return halvex::HeadlessMain(argc, argv, arguments);
}
