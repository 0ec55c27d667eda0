#pragma once
// How halvex and halvex-headless get raw ICMP sockets from halvex-icmp, the
// one small program that may carry cap_net_raw (a Qt program reads plugin
// paths and styles from the environment, so it never holds a capability).
// Plain C++ over the C library: the helper links none of Qt.
//
// The caller makes a Unix socket pair (SOCK_SEQPACKET), puts one end at
// descriptor kIcmpHelperChannel of the helper, and runs it with the families
// it wants, each word once, with an empty environment:
//     halvex-icmp ipv4 | halvex-icmp ipv6 | halvex-icmp ipv4 ipv6
// The helper opens one raw ICMP socket per family, drops every capability,
// and answers with one message: for each family in the order asked, the
// errno of its socket() as a 32-bit number (0: opened), and the sockets it
// opened, in the same order, as SCM_RIGHTS. Then it exits.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace halvex {

inline constexpr int kIcmpHelperChannel = 3;
inline constexpr const char* kIcmpHelperName = "halvex-icmp";
// Exit statuses of the helper.
inline constexpr int kIcmpHelperAnswered = 0;  // the answer was sent (sockets or errnos)
inline constexpr int kIcmpHelperFailed = 1;    // capabilities not dropped, or no answer sent
inline constexpr int kIcmpHelperRefused = 2;   // arguments or channel not as above

enum class IcmpFamily { Ipv4, Ipv6 };

// The families that the arguments ask for, or nothing when they are not
// exactly one or two distinct words "ipv4" and "ipv6" after the program name.
std::optional<std::vector<IcmpFamily>> ReadIcmpHelperArguments(int argc, const char* const* argv);
const char* IcmpFamilyWord(IcmpFamily family);

// Whether `descriptor` is an open Unix socket of the SOCK_SEQPACKET kind.
bool IsIcmpHelperChannel(int descriptor);

// Opens a raw ICMP socket of the family (close-on-exec); -1 and errno on failure.
int OpenRawIcmpSocket(IcmpFamily family);

// Clears every capability set of the process (effective, permitted,
// inheritable, ambient) and checks that none is left.
bool DropEveryCapability();

struct IcmpHelperSocket {
  int error = 0;        // errno of the socket's opening; 0 when it opened
  int descriptor = -1;  // the socket when error is 0
};

// Sends the answer over the channel; the descriptors stay open here.
bool SendIcmpHelperAnswer(int channel, std::span<const IcmpHelperSocket> sockets);

// Waits up to `timeoutMs` for the answer to a request for `families`
// sockets. Nothing when none came in time or it is not a well-formed answer
// for that many (any descriptor it carried is closed then). Received
// descriptors are close-on-exec.
std::optional<std::vector<IcmpHelperSocket>> ReceiveIcmpHelperAnswer(int channel,
                                                                     std::size_t families,
                                                                     int timeoutMs);

}  // namespace halvex
