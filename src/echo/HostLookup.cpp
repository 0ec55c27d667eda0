#include "echo/HostLookup.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QByteArray>
#include <cstring>

#include "echo/FormatDottedQuad.h"
#include "echo/IpAddress.h"

namespace halvex {

namespace {

// The first answer of one family, or none.
template <class Format>
QString FirstAddress(const QByteArray& name, int family, Format format) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_DGRAM;  // one entry per address
  addrinfo* found = nullptr;
  if (getaddrinfo(name.constData(), nullptr, &hints, &found) != 0 || found == nullptr) return {};
  QString text;
  if (found->ai_family == family) text = format(*found);
  freeaddrinfo(found);
  return text;
}

}  // namespace

QString LookUpHostAddress(const QString& host) {
  const QByteArray name = host.toLocal8Bit();
  // IPv4 is asked for on its own, so a host that has an IPv4 address gets
  // the very answer that it got before IPv6 was known here.
  const QString dotted = FirstAddress(name, AF_INET, [](const addrinfo& entry) {
    if (entry.ai_addrlen < sizeof(sockaddr_in)) return QString();
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry.ai_addr);
    return FormatDottedQuad(
        QByteArray(reinterpret_cast<const char*>(&address->sin_addr.s_addr), 4));
  });
  if (!dotted.isEmpty()) return dotted;
  return FirstAddress(name, AF_INET6, [](const addrinfo& entry) {
    if (entry.ai_addrlen < sizeof(sockaddr_in6)) return QString();
    const auto* address = reinterpret_cast<const sockaddr_in6*>(entry.ai_addr);
    Ipv6Bytes bytes;
    std::memcpy(bytes.data(), &address->sin6_addr, bytes.size());
    return FormatIpv6(bytes, address->sin6_scope_id);
  });
}

}  // namespace halvex
