#include "echo/HostLookup.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QByteArray>

#include "echo/FormatDottedQuad.h"

namespace halvex {

QString LookUpHostAddress(const QString& host) {
  const QByteArray name = host.toLocal8Bit();
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;  // one entry per address
  addrinfo* found = nullptr;
  if (getaddrinfo(name.constData(), nullptr, &hints, &found) != 0 || found == nullptr) return {};
  QString dotted;
  if (found->ai_family == AF_INET && found->ai_addrlen >= sizeof(sockaddr_in)) {
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    dotted =
        FormatDottedQuad(QByteArray(reinterpret_cast<const char*>(&address->sin_addr.s_addr), 4));
  }
  freeaddrinfo(found);
  return dotted;
}

}  // namespace halvex
