// A Qt style plugin for the package test, standing for code that anyone can
// make Halvex load (QT_PLUGIN_PATH and QT_STYLE_OVERRIDE are read from the
// environment): as it is loaded it writes the process's capability lines
// and whether it can open a raw ICMP socket to the file named by
// HALVEX_PROBE_REPORT. Its style is Fusion.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QStyleFactory>
#include <QStylePlugin>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Runs when the plugin's file is loaded, before any of its functions.
[[gnu::constructor]] void Report() {
  const char* path = std::getenv("HALVEX_PROBE_REPORT");
  if (path == nullptr) return;
  std::FILE* report = std::fopen(path, "w");
  if (report == nullptr) return;
  if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status))
      if (std::strncmp(line, "Cap", 3) == 0) std::fputs(line, report);
    std::fclose(status);
  }
  const int raw = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  if (raw >= 0) {
    std::fputs("raw socket: opened\n", report);
    close(raw);
  } else {
    std::fprintf(report, "raw socket: refused (%s)\n", std::strerror(errno));
  }
  std::fclose(report);
}

}  // namespace

class ProbeStylePlugin : public QStylePlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QStyleFactoryInterface_iid FILE "probestyle.json")

 public:
  QStyle* create(const QString&) override {
    return QStyleFactory::create(QStringLiteral("Fusion"));
  }
};

#include "ProbeStyle.moc"
