// Echoes per second of the echo engine alone: IcmpEchoEngine::SendEcho to
// 127.0.0.1 with 8000-byte payloads, back to back, no window.
#include <QByteArray>
#include <chrono>
#include <cstdio>

#include "BenchArguments.h"
#include "BenchReport.h"
#include "echo/IcmpEchoEngine.h"
#include "echo/IcmpSocket.h"

int main(int argc, char** argv) {
  using namespace halvex;
  using namespace halvex::bench;
  constexpr int kDefaultSeconds = 5;
  const auto seconds = RunSeconds(argc, argv, kDefaultSeconds);
  if (!seconds) return UsageError(argv[0], kDefaultSeconds);

  IcmpEchoEngine engine;
  if (!engine.SocketsInitialize()) {
    std::fprintf(stderr,
                 "no ICMP socket can be opened: run as root, or open "
                 "net.ipv4.ping_group_range to this user's group\n");
    return 1;
  }
  const QString target = QStringLiteral("127.0.0.1");
  const QByteArray payload(kMaxPayloadBytes, '\x55');
  EchoReply reply;
  std::int64_t good = 0;
  std::int64_t bad = 0;

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(*seconds);
  Clock::time_point now = start;
  while (now < end) {
    if (engine.SendEcho(target, payload, reply, 500) == IpStatus::Success)
      ++good;
    else
      ++bad;
    now = Clock::now();
  }
  const double elapsed = std::chrono::duration<double>(now - start).count();

  PrintFigure("benchmark", QStringLiteral("SendEcho, 127.0.0.1, 8000 bytes, back to back"));
  PrintFigure("socket",
              QString::fromLatin1(IcmpSocket::Open().Kind() == IcmpSocketKind::Datagram ? "datagram"
                                                                                        : "raw"));
  PrintFigure("seconds", elapsed, 3);
  PrintFigure("good", good);
  PrintFigure("bad", bad);
  PrintFigure("echoes_per_second", static_cast<double>(good + bad) / elapsed, 0);
  return 0;
}
