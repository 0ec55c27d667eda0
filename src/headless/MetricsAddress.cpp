#include "headless/MetricsAddress.h"

#include <arpa/inet.h>

#include <cstring>

namespace halvex {
namespace {

// 0 to 65535 in decimal digits, nothing else.
std::optional<std::uint16_t> ReadPort(const QString& text) {
  if (text.isEmpty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (const QChar c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c.unicode() - u'0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<ListenAddress> ReadListenAddress(const QString& text) {
  QString host;
  QString portText = text;
  bool ipv6 = false;
  if (text.startsWith(u'[')) {
    const qsizetype close = text.indexOf(QStringLiteral("]:"));
    if (close < 0) return std::nullopt;
    host = text.mid(1, close - 1);
    portText = text.mid(close + 2);
    ipv6 = true;
  } else if (const qsizetype colon = text.lastIndexOf(u':'); colon >= 0) {
    host = text.left(colon);
    portText = text.mid(colon + 1);
    // An IPv6 address goes in brackets, or its last group reads as the port.
    if (host.contains(u':')) return std::nullopt;
  }
  const std::optional<std::uint16_t> port = ReadPort(portText);
  if (!port) return std::nullopt;

  ListenAddress address;
  const QByteArray hostBytes = host.toLatin1();
  if (ipv6) {
    auto* socket = reinterpret_cast<sockaddr_in6*>(&address.socket);
    socket->sin6_family = AF_INET6;
    socket->sin6_port = htons(*port);
    if (host.isEmpty() || inet_pton(AF_INET6, hostBytes.constData(), &socket->sin6_addr) != 1)
      return std::nullopt;
    address.length = sizeof(sockaddr_in6);
    return address;
  }
  auto* socket = reinterpret_cast<sockaddr_in*>(&address.socket);
  socket->sin_family = AF_INET;
  socket->sin_port = htons(*port);
  // inet_pton takes the four dotted decimals only: no "127.1", no hex.
  if (host.isEmpty())
    socket->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  else if (inet_pton(AF_INET, hostBytes.constData(), &socket->sin_addr) != 1)
    return std::nullopt;
  address.length = sizeof(sockaddr_in);
  return address;
}

QString ListenAddressText(const ListenAddress& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.socket.ss_family == AF_INET6) {
    const auto* socket = reinterpret_cast<const sockaddr_in6*>(&address.socket);
    inet_ntop(AF_INET6, &socket->sin6_addr, text, sizeof text);
    return QStringLiteral("[%1]:%2").arg(QString::fromLatin1(text)).arg(ntohs(socket->sin6_port));
  }
  const auto* socket = reinterpret_cast<const sockaddr_in*>(&address.socket);
  inet_ntop(AF_INET, &socket->sin_addr, text, sizeof text);
  return QStringLiteral("%1:%2").arg(QString::fromLatin1(text)).arg(ntohs(socket->sin_port));
}

QString ListenAddressRefusal(const QString& text) {
  return QStringLiteral("--metrics ") + text +
         QStringLiteral(": give PORT (on 127.0.0.1), IPV4:PORT or [IPV6]:PORT, port 0 to 65535");
}

}  // namespace halvex
