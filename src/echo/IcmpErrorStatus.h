#pragma once
// IP status codes for the ways an echo can fail: an ICMP error message that
// quotes it, or an error of this host's own network stack.

#include <cstdint>
#include <optional>

namespace halvex {

namespace IcmpType {
constexpr std::uint8_t EchoReply = 0;
constexpr std::uint8_t DestinationUnreachable = 3;
constexpr std::uint8_t SourceQuench = 4;
constexpr std::uint8_t EchoRequest = 8;
constexpr std::uint8_t TimeExceeded = 11;
constexpr std::uint8_t ParameterProblem = 12;
}  // namespace IcmpType

namespace Icmp6Type {
constexpr std::uint8_t DestinationUnreachable = 1;
constexpr std::uint8_t PacketTooBig = 2;
constexpr std::uint8_t TimeExceeded = 3;
constexpr std::uint8_t ParameterProblem = 4;
constexpr std::uint8_t EchoRequest = 128;
constexpr std::uint8_t EchoReply = 129;
}  // namespace Icmp6Type

// The status for an ICMP error of this type and code; none for a type that
// reports nothing about an echo (the wait for the reply goes on).
std::optional<std::int32_t> StatusFromIcmpError(std::uint8_t type, std::uint8_t code);

// The same for an ICMPv6 error, as the IPv6 echo service reports it.
std::optional<std::int32_t> StatusFromIcmp6Error(std::uint8_t type, std::uint8_t code);

// The status for an errno raised by sending or waiting.
std::int32_t StatusFromLocalError(int errorNumber);

}  // namespace halvex
