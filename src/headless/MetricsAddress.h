#pragma once
// Where the metrics server listens: --metrics ADDRESS:PORT. A bare PORT or
// :PORT listens on 127.0.0.1 alone; a listener other machines can reach must
// be asked for by its address (0.0.0.0, [::], or one of the machine's own).
// Port 0 takes any free port (the start's line on standard error names it).

#include <netinet/in.h>
#include <sys/socket.h>

#include <QString>
#include <optional>

namespace halvex {

struct ListenAddress {
  sockaddr_storage socket{};
  socklen_t length = 0;
};

// Reads "PORT", ":PORT", "IPV4:PORT" or "[IPV6]:PORT", numbers only (no
// host names: what is listened on must not depend on a lookup).
std::optional<ListenAddress> ReadListenAddress(const QString& text);

// "127.0.0.1:18211" or "[::1]:18211".
QString ListenAddressText(const ListenAddress& address);

// The refusal of a --metrics value that ReadListenAddress does not take.
QString ListenAddressRefusal(const QString& text);

}  // namespace halvex
