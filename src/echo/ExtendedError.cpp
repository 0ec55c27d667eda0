/*
 * Walks the control messages received with an error queue entry and copies the first extended
 * error of either IP family that has a usable origin into a QueuedError.
 */
#include "echo/ExtendedError.h"

#include <linux/errqueue.h>

#include <cstring>

namespace halvex {

Ipv6Bytes Ipv6Of(const sockaddr_in6& address) {
  Ipv6Bytes bytes;
  std::memcpy(bytes.data(), &address.sin6_addr, bytes.size());
  return bytes;
}

bool ReadExtendedError(msghdr& message, QueuedError& error) {
  for (cmsghdr* part = CMSG_FIRSTHDR(&message); part != nullptr;
       part = CMSG_NXTHDR(&message, part)) {
    const bool ipv4Error = part->cmsg_level == SOL_IP && part->cmsg_type == IP_RECVERR;
    const bool ipv6Error = part->cmsg_level == SOL_IPV6 && part->cmsg_type == IPV6_RECVERR;
    if (!ipv4Error && !ipv6Error) continue;
    // Too short to hold the whole structure: the copy below would read past this part.
    if (part->cmsg_len < CMSG_LEN(sizeof(sock_extended_err))) continue;
    sock_extended_err extended;
    std::memcpy(&extended, CMSG_DATA(part), sizeof extended);
    // SO_EE_OFFENDER: who reported the error, right after the structure.
    if (ipv4Error && part->cmsg_len >= CMSG_LEN(sizeof extended + sizeof(sockaddr_in))) {
      sockaddr_in offender;
      std::memcpy(&offender, CMSG_DATA(part) + sizeof extended, sizeof offender);
      // Another family here means that no reporting address is known, so the offender keeps its
      // earlier value. It is stored before the origin is checked, so it may be set even when the
      // result is false.
      if (offender.sin_family == AF_INET) error.offender = offender.sin_addr.s_addr;
    }
    if (ipv6Error && part->cmsg_len >= CMSG_LEN(sizeof extended + sizeof(sockaddr_in6))) {
      sockaddr_in6 offender;
      std::memcpy(&offender, CMSG_DATA(part) + sizeof extended, sizeof offender);
      if (offender.sin6_family == AF_INET6) error.offender6 = Ipv6Of(offender);
    }
    // A local error carries an errno and no ICMP message, so type and code stay untouched.
    if (extended.ee_origin == SO_EE_ORIGIN_LOCAL) {
      error.local = true;
      error.errorNumber = static_cast<int>(extended.ee_errno);
      return true;
    }
    // Type and code are copied raw, and ICMP and ICMPv6 number them differently: the caller must
    // interpret them by its socket's family.
    if (extended.ee_origin == SO_EE_ORIGIN_ICMP || extended.ee_origin == SO_EE_ORIGIN_ICMP6) {
      error.icmpType = extended.ee_type;
      error.icmpCode = extended.ee_code;
      return true;
    }
  }
  return false;
}

}  // namespace halvex
