/*
 * Asks the kernel over one netlink socket which way leads to a host and what state that way's
 * interface is in. Check joins the two: RouteTo finds the route, and its interface index goes on
 * to Link. Nothing is kept between calls, so each answer is the kernel's current one. Without a
 * socket, or when a query fails, callers get the result as far as it was filled in, not an error.
 */
#include "path/RouteLookup.h"

#include <arpa/inet.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netlink/addr.h>
#include <netlink/cache.h>
#include <netlink/netlink.h>
#include <netlink/route/addr.h>
#include <netlink/route/link.h>
#include <netlink/route/nexthop.h>
#include <netlink/route/route.h>
#include <sys/socket.h>

#include <cstring>

namespace halvex {

namespace {

// From <linux/if.h>, which clashes with the C library's <net/if.h>.
constexpr unsigned kLowerUp = 1u << 16;   // IFF_LOWER_UP: the carrier is there
// Both states count as up in Link.
constexpr std::uint8_t kOperUnknown = 0;  // IF_OPER_UNKNOWN
constexpr std::uint8_t kOperUp = 6;       // IF_OPER_UP

// The caller owns the returned address and must release it with nl_addr_put; null means it could
// not be allocated.
nl_addr* ToNetlinkAddress(const IpAddress& host) {
  if (host.ipv6) return nl_addr_build(AF_INET6, host.bytes.data(), host.bytes.size());
  return nl_addr_build(AF_INET, &host.ipv4, sizeof host.ipv4);
}

// Copies the bytes out, so the result outlives the netlink object it came from. No address, as on
// a route without a gateway, or an unexpected family or length gives nothing.
std::optional<IpAddress> FromNetlinkAddress(nl_addr* address, int interfaceIndex) {
  if (address == nullptr) return std::nullopt;
  IpAddress result;
  const int family = nl_addr_get_family(address);
  const unsigned length = nl_addr_get_len(address);
  if (family == AF_INET && length == sizeof result.ipv4) {
    std::memcpy(&result.ipv4, nl_addr_get_binary_addr(address), length);
    return result;
  }
  if (family == AF_INET6 && length == result.bytes.size()) {
    result.ipv6 = true;
    std::memcpy(result.bytes.data(), nl_addr_get_binary_addr(address), length);
    // A link-local gateway means nothing without its interface.
    if (result.bytes[0] == 0xfe && (result.bytes[1] & 0xc0) == 0x80)
      result.scopeId = static_cast<std::uint32_t>(interfaceIndex);
    return result;
  }
  return std::nullopt;
}

}  // namespace

QString AddressText(const IpAddress& address) {
  if (address.ipv6) return FormatIpv6(address.bytes, address.scopeId);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.ipv4, text, sizeof text);
  return QString::fromLatin1(text);
}

RouteLookup::RouteLookup() {
  socket_ = nl_socket_alloc();
  if (socket_ == nullptr) return;
  // A failed connect leaves socket_ null, the one sign the other methods check before they query.
  if (nl_connect(socket_, NETLINK_ROUTE) < 0) {
    nl_socket_free(socket_);
    socket_ = nullptr;
  }
}

RouteLookup::~RouteLookup() {
  if (socket_ != nullptr) nl_socket_free(socket_);
}

PathRoute RouteLookup::RouteTo(const IpAddress& host) {
  PathRoute route;
  if (socket_ == nullptr) return route;
  nl_addr* destination = ToNetlinkAddress(host);
  if (destination == nullptr) return route;
  rtnl_route* found = nullptr;
  // Unreachable, blackhole and prohibit routes come back as errors: no route.
  const int error = rtnl_route_lookup(socket_, destination, &found);
  // The lookup is done with the address, so it is released here, ahead of the returns below.
  nl_addr_put(destination);
  if (error < 0 || found == nullptr) return route;
  const std::uint8_t type = rtnl_route_get_type(found);
  if ((type == RTN_UNICAST || type == RTN_LOCAL) && rtnl_route_get_nnexthops(found) > 0) {
    // A route with several next hops is judged by its first one only.
    rtnl_nexthop* hop = rtnl_route_nexthop_n(found, 0);
    route.found = true;
    route.interfaceIndex = rtnl_route_nh_get_ifindex(hop);
    char name[IF_NAMESIZE] = {};
    // An interface that vanished since the lookup leaves the name empty; the route still counts as
    // found.
    if (if_indextoname(static_cast<unsigned>(route.interfaceIndex), name) != nullptr)
      route.interfaceName = QString::fromLocal8Bit(name);
    route.gateway = FromNetlinkAddress(rtnl_route_nh_get_gateway(hop), route.interfaceIndex);
    if (route.gateway) route.gatewayText = AddressText(*route.gateway);
  }
  // Releases the route, and with it the next hop and gateway read above, so this must come after
  // the last use of them.
  rtnl_route_put(found);
  return route;
}

LinkState RouteLookup::Link(int interfaceIndex, bool ipv6) {
  LinkState state;
  // Real interface indexes start at 1.
  if (socket_ == nullptr || interfaceIndex <= 0) return state;
  rtnl_link* link = nullptr;
  if (rtnl_link_get_kernel(socket_, interfaceIndex, nullptr, &link) < 0 || link == nullptr)
    return state;
  state.exists = true;
  // Flags and operational state are both needed: an interface switched on by the user but reported
  // down has IFF_UP set and still is not up.
  const unsigned flags = rtnl_link_get_flags(link);
  const std::uint8_t operState = rtnl_link_get_operstate(link);
  // Loopback and some tunnels report no operational state at all.
  state.up = (flags & IFF_UP) != 0 && (operState == kOperUp || operState == kOperUnknown);
  state.carrier = (flags & kLowerUp) != 0 || (flags & IFF_LOOPBACK) != 0;
  rtnl_link_put(link);

  nl_cache* addresses = nullptr;
  // Fetches the addresses of all interfaces, so the loop filters by index and family. If it fails,
  // the link's flags are still returned.
  if (rtnl_addr_alloc_cache(socket_, &addresses) < 0 || addresses == nullptr) return state;
  const int family = ipv6 ? AF_INET6 : AF_INET;
  for (nl_object* object = nl_cache_get_first(addresses); object != nullptr;
       object = nl_cache_get_next(object)) {
    auto* address = reinterpret_cast<rtnl_addr*>(object);
    if (rtnl_addr_get_ifindex(address) == interfaceIndex &&
        rtnl_addr_get_family(address) == family) {
      // One address of the host's family is enough; its scope is not looked at.
      state.hasAddress = true;
      break;
    }
  }
  // The cache owns the objects walked above, so they are not released one by one.
  nl_cache_free(addresses);
  return state;
}

LinkCheck RouteLookup::Check(const IpAddress& host) {
  LinkCheck check;
  check.route = RouteTo(host);
  // Without a route there is no interface to ask about, and the link stays as LinkCheck starts it.
  if (check.route.found) check.link = Link(check.route.interfaceIndex, host.ipv6);
  return check;
}

}  // namespace halvex
