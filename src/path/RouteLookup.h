#pragma once
// The kernel's own view of the way to a host, over rtnetlink (libnl-route):
// the route it takes (interface and gateway) and the state of that
// interface. Each question is one request that the kernel answers at once,
// so it is asked from the event loop without a thread.

#include <QString>
#include <optional>

#include "echo/IpAddress.h"

struct nl_sock;

namespace halvex {

struct PathRoute {
  bool found = false;  // the kernel has a route to the host
  int interfaceIndex = 0;
  QString interfaceName;
  std::optional<IpAddress> gateway;  // none: the host is on the link itself
  // "192.168.1.1", or an IPv6 gateway with its scope: "fe80::1%eth0".
  QString gatewayText;
  bool operator==(const PathRoute& other) const {
    return found == other.found && interfaceIndex == other.interfaceIndex &&
           gatewayText == other.gatewayText;
  }
};

struct LinkState {
  bool exists = false;
  bool carrier = false;     // the interface has its carrier (lower layer up)
  bool up = false;          // administratively up and operationally up (or unknown)
  bool hasAddress = false;  // it holds an address of the host's family
};

// The route and the interface together: this computer's link is good when
// there is a route and its interface is up, with carrier and an address.
struct LinkCheck {
  PathRoute route;
  LinkState link;
  bool Good() const { return route.found && link.carrier && link.up && link.hasAddress; }
};

class RouteLookup {
 public:
  RouteLookup();
  ~RouteLookup();
  RouteLookup(const RouteLookup&) = delete;
  RouteLookup& operator=(const RouteLookup&) = delete;

  // False when no netlink socket could be had: nothing can be looked up.
  bool IsOpen() const { return socket_ != nullptr; }

  PathRoute RouteTo(const IpAddress& host);
  LinkState Link(int interfaceIndex, bool ipv6);
  LinkCheck Check(const IpAddress& host);

 private:
  nl_sock* socket_ = nullptr;
};

// The address as text: dotted IPv4, or RFC 5952 IPv6 with its zone.
QString AddressText(const IpAddress& address);

}  // namespace halvex
