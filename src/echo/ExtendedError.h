#pragma once
// The error queue's control message (IP_RECVERR, IPV6_RECVERR) read into a
// QueuedError: the run's echoes and the path's probes read it the same way.

#include <netinet/in.h>
#include <sys/socket.h>

#include "echo/IcmpReplyMatch.h"

namespace halvex {

// Fills `error` from the control message; false when there is none or it
// comes from an origin that tells nothing about an echo.
bool ReadExtendedError(msghdr& message, QueuedError& error);

// The 16 bytes of an IPv6 socket address.
Ipv6Bytes Ipv6Of(const sockaddr_in6& address);

}  // namespace halvex
