// The echo engine in a program of its own, for tests that run it as a
// normal user whose raw sockets come from a given ICMP helper:
//   halvex_helper_echo_driver <icmp helper> <timeout ms> <address>...
// prints "initialize <1|0> <problem>", then for each address two echoes (56
// and 8000 bytes) as "echo <address> <size> status <n> from <who> data
// <same|different|none>", then "capabilities <CapEff> <CapPrm>" of itself.
#include <arpa/inet.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <cstdio>

#include "echo/EchoReply.h"
#include "echo/IcmpEchoEngine.h"
#include "echo/RawSocketHelper.h"

namespace {

QByteArray Payload(int size) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return bytes;
}

QString Sender(const halvex::EchoReply& reply, bool ipv6) {
  char text[INET6_ADDRSTRLEN] = "";
  if (ipv6)
    inet_ntop(AF_INET6, reply.Address6.data(), text, sizeof text);
  else
    inet_ntop(AF_INET, &reply.Address, text, sizeof text);
  return QString::fromLatin1(text);
}

QString CapabilityLine(const QByteArray& status, const char* name) {
  const QRegularExpression line(QStringLiteral("\n%1:\\s*([0-9a-f]+)").arg(QLatin1String(name)));
  return line.match(QString::fromLatin1(status)).captured(1);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList arguments = QCoreApplication::arguments();
  if (arguments.size() < 4) {
    std::fputs("usage: halvex_helper_echo_driver <icmp helper> <timeout ms> <address>...\n",
               stderr);
    return 2;
  }
  halvex::SetIcmpHelperProgram(arguments[1].toStdString());
  const int timeoutMs = arguments[2].toInt();
  halvex::IcmpEchoEngine engine;
  const bool initialized = engine.SocketsInitialize();
  std::printf("initialize %d %s\n", initialized ? 1 : 0,
              engine.SocketsProblem().toLocal8Bit().constData());
  for (qsizetype i = 3; i < arguments.size(); ++i) {
    const bool ipv6 = arguments[i].contains(QLatin1Char(':'));
    for (const int size : {56, 8000}) {
      const QByteArray payload = Payload(size);
      halvex::EchoReply reply{};
      const int status = engine.SendEcho(arguments[i], payload, reply, timeoutMs);
      const QByteArray echoed(reinterpret_cast<const char*>(reply.Data.data()), reply.DataSize);
      std::printf("echo %s %d status %d from %s data %s\n", qPrintable(arguments[i]), size, status,
                  qPrintable(Sender(reply, ipv6)),
                  echoed.isEmpty()    ? "none"
                  : echoed == payload ? "same"
                                      : "different");
    }
  }
  engine.SocketsCleanup();
  QFile status(QStringLiteral("/proc/self/status"));
  const QByteArray text = status.open(QIODevice::ReadOnly) ? status.readAll() : QByteArray();
  std::printf("capabilities %s %s\n", qPrintable(CapabilityLine(text, "CapEff")),
              qPrintable(CapabilityLine(text, "CapPrm")));
  return 0;
}
