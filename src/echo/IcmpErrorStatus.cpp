#include "echo/IcmpErrorStatus.h"

#include <cerrno>

#include "echo/EchoReply.h"

namespace halvex {

std::optional<std::int32_t> StatusFromIcmpError(std::uint8_t type, std::uint8_t code) {
  switch (type) {
    case IcmpType::DestinationUnreachable:
      switch (code) {
        case 0:   // network unreachable
        case 6:   // destination network unknown
        case 9:   // network administratively prohibited
        case 11:  // network unreachable for the type of service
          return IpStatus::DestNetUnreachable;
        case 2:
          return IpStatus::DestProtUnreachable;
        case 3:
          return IpStatus::DestPortUnreachable;
        case 4:  // fragmentation needed but DF set
          return IpStatus::PacketTooBig;
        case 5:  // source route failed
          return IpStatus::BadRoute;
        default:
          return IpStatus::DestHostUnreachable;
      }
    case IcmpType::TimeExceeded:
      return code == 1 ? IpStatus::TtlExpiredReassem : IpStatus::TtlExpiredTransit;
    case IcmpType::ParameterProblem:
      return IpStatus::ParamProblem;
    case IcmpType::SourceQuench:
      return IpStatus::SourceQuench;
    default:
      return std::nullopt;
  }
}

std::optional<std::int32_t> StatusFromIcmp6Error(std::uint8_t type, std::uint8_t code) {
  switch (type) {
    case Icmp6Type::DestinationUnreachable:
      switch (code) {
        case 0:  // no route to destination
        case 2:  // beyond scope of source address
          return IpStatus::DestNetUnreachable;
        case 4:
          return IpStatus::DestPortUnreachable;
        default:  // prohibited, address unreachable, source policy, reject route
          return IpStatus::DestHostUnreachable;
      }
    case Icmp6Type::PacketTooBig:
      return IpStatus::PacketTooBig;
    case Icmp6Type::TimeExceeded:
      return code == 1 ? IpStatus::TtlExpiredReassem : IpStatus::TtlExpiredTransit;
    case Icmp6Type::ParameterProblem:
      return IpStatus::ParamProblem;
    default:
      return std::nullopt;
  }
}

std::int32_t StatusFromLocalError(int errorNumber) {
  switch (errorNumber) {
    case ENETUNREACH:
      return IpStatus::DestNetUnreachable;
    case EHOSTUNREACH:
      return IpStatus::DestHostUnreachable;
    case EMSGSIZE:
      return IpStatus::PacketTooBig;
    case ENOBUFS:
      return IpStatus::NoResources;
    default:
      return IpStatus::GeneralFailure;
  }
}

}  // namespace halvex
