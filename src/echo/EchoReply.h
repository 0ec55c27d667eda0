#pragma once
// The record that one echo request fills: the reply header fields the
// program reads, followed by room for the echoed data.

#include <array>
#include <cstdint>

namespace halvex {

constexpr int kMaxPayloadBytes = 8000;

struct EchoReply {
  std::uint32_t Address = 0;        // the replying address, network order
  std::int32_t Status = 0;          // 0 for a reply, else an IP status code
  std::uint32_t RoundTripTime = 0;  // milliseconds, meaningful when Status is 0
  std::uint16_t DataSize = 0;       // bytes of echoed data in Data
  std::array<std::uint8_t, kMaxPayloadBytes> Data{};
  // The replying address of an echo over ICMPv6 (Address is 0 then).
  std::array<std::uint8_t, 16> Address6{};
  // The round trip in microseconds, from the same send and receive stamps as
  // RoundTripTime: what the echo history keeps.
  std::int64_t RoundTripMicros = 0;
};

// IP status codes of the echo service.
namespace IpStatus {
constexpr std::int32_t Success = 0;
constexpr std::int32_t BadAddress = -1;  // the address text is not dotted IPv4
constexpr std::int32_t BufTooSmall = 11001;
constexpr std::int32_t DestNetUnreachable = 11002;
constexpr std::int32_t DestHostUnreachable = 11003;
constexpr std::int32_t DestProtUnreachable = 11004;
constexpr std::int32_t DestPortUnreachable = 11005;
constexpr std::int32_t NoResources = 11006;
constexpr std::int32_t BadOption = 11007;
constexpr std::int32_t HwError = 11008;
constexpr std::int32_t PacketTooBig = 11009;
constexpr std::int32_t ReqTimedOut = 11010;
constexpr std::int32_t BadReq = 11011;
constexpr std::int32_t BadRoute = 11012;
constexpr std::int32_t TtlExpiredTransit = 11013;
constexpr std::int32_t TtlExpiredReassem = 11014;
constexpr std::int32_t ParamProblem = 11015;
constexpr std::int32_t SourceQuench = 11016;
constexpr std::int32_t GeneralFailure = 11050;
}  // namespace IpStatus

}  // namespace halvex
