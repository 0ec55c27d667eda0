// Pictures of the main window during a run and of the About dialog under a
// dark palette, for the manual: `halvex_dark_screenshots <folder>` writes
// halvex-dark.png and halvex-about-dark.png there. The run is scripted (no
// packet is sent): 20 answered echoes, 5 timeouts, then answers again.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "about/HalvexAbout.h"
#include "window/HalvexMain.h"
#include "support/DarkPalette.h"
#include "support/ScriptedEchoEngine.h"

namespace {

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: halvex_dark_screenshots <folder>\n");
    return 2;
  }
  const QDir out(QDir(QString::fromLocal8Bit(argv[1])).absolutePath());
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QApplication::setPalette(halvex::test::DarkPalette());

  QTemporaryDir folder;
  QDir::setCurrent(folder.path());
  halvex::test::ScriptedEchoEngine engine;
  engine.Add(21, 0, 3);
  engine.Add(5, 11010);
  engine.after.roundTrip = 1;
  halvex::HalvexMain window(engine);
  window.show();
  bool saved = false;
  engine.At(40, [&] {
    QTimer::singleShot(0, [&] {
      saved = window.grab().save(out.filePath(QStringLiteral("halvex-dark.png")));
      window.findChild<QPushButton*>(QStringLiteral("StopPing"))->click();
    });
  });
  window.findChild<QComboBox*>(QStringLiteral("IPList"))->setEditText(QStringLiteral("127.0.0.1"));
  window.findChild<QPushButton*>(QStringLiteral("StartPing"))->click();

  halvex::HalvexAbout about;
  about.show();
  saved = saved && about.grab().save(out.filePath(QStringLiteral("halvex-about-dark.png")));
  window.close();
  std::printf("%s\n", saved ? "saved" : "not saved");
  return saved ? 0 : 1;
}
