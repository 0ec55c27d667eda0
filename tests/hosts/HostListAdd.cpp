// A second copy of the program as far as the host list goes: adds each
// host given on its command line to "lastping" in its current folder, as a
// Start Ping does. With --after <file> it first waits until that file
// exists, so that several of these start their additions at one moment.
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include "hosts/HostList.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList hosts = app.arguments().mid(1);
  if (hosts.size() >= 2 && hosts[0] == QStringLiteral("--after")) {
    const QString start = hosts[1];
    hosts = hosts.mid(2);
    while (!QFileInfo::exists(start)) ::usleep(200);
  }
  QStringList entries;
  halvex::ReadHostList(entries);  // the window's load
  for (const QString& host : hosts) halvex::RememberHost(entries, host);
  return 0;
}
