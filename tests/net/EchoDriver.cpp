// One echo from a program of its own, for tests that need two pinging
// programs at once (for instance two with the same process id, each in a
// PID namespace of its own):
//   halvex_echo_driver <address> <timeout ms>
// sends one echo of 64 fixed data bytes and prints "pid <pid> status <n>".
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <cstdio>

#include "echo/EchoReply.h"
#include "echo/IcmpEchoEngine.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList arguments = QCoreApplication::arguments();
  if (arguments.size() != 3) {
    std::fputs("usage: halvex_echo_driver <address> <timeout ms>\n", stderr);
    return 2;
  }
  QByteArray payload(64, '\0');
  for (int i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>('A' + i % 26);
  halvex::IcmpEchoEngine engine;
  engine.SocketsInitialize();
  halvex::EchoReply reply{};
  const int status = engine.SendEcho(arguments[1], payload, reply, arguments[2].toInt());
  engine.SocketsCleanup();
  std::printf("pid %d status %d\n", static_cast<int>(getpid()), status);
  return 0;
}
