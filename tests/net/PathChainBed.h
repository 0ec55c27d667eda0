#pragma once
// A home connection as namespaces, dual-stack:
//
//   pc1 --+                                                       host
//         +-- br0 [home] -- [isp] -- [inet] ------------------------+
//   pc2 --+   (gateway)    (provider)  (internet router)
//
// Two computers on the home router's LAN bridge: pc1 may open ping
// sockets, pc2 only raw ones, so one chain proves both socket kinds. The
// home router's LAN address is on the bridge (10.90.1.1, and fe80::1 as
// the IPv6 gateway), so its LAN side can go down while the computers'
// own links keep their carrier. Every router forwards and sends its ICMP
// errors unthrottled; no address leaves this machine. Needs root.

#include <QString>
#include <QStringList>

#include "net/NetNamespace.h"

namespace halvex::test {

struct PathChainBed {
  static constexpr const char* kHost4 = "10.90.4.2";
  static constexpr const char* kHost6 = "fd90:4::2";
  static constexpr const char* kGateway4 = "10.90.1.1";
  static constexpr const char* kProvider4 = "10.90.2.2";
  static constexpr const char* kProvider6 = "fd90:2::2";

  NetNamespace pc1{QStringLiteral("pc1")};
  NetNamespace pc2{QStringLiteral("pc2")};
  NetNamespace home{QStringLiteral("home")};
  NetNamespace isp{QStringLiteral("isp")};
  NetNamespace inet{QStringLiteral("inet")};
  NetNamespace host{QStringLiteral("host")};
  VethLink lan1, lan2, wan, core, last;

  PathChainBed() {
    for (const NetNamespace* ns : {&pc1, &pc2, &home, &isp, &inet, &host}) {
      // Addresses usable at once, kept while a link is down.
      for (const char* scope : {"all", "default"}) {
        ns->Sysctl(QStringLiteral("net.ipv6.conf.%1.accept_dad").arg(QLatin1String(scope)), "0");
        ns->Sysctl(QStringLiteral("net.ipv6.conf.%1.keep_addr_on_down").arg(QLatin1String(scope)),
                   "1");
      }
      ns->Sysctl(QStringLiteral("net.ipv6.icmp.ratelimit"), QStringLiteral("0"));
    }
    for (const NetNamespace* router : {&home, &isp, &inet}) {
      router->MakeRouter();
      router->Sysctl(QStringLiteral("net.ipv6.conf.all.forwarding"), QStringLiteral("1"));
    }
    pc1.AllowPingSockets(true);
    pc2.AllowPingSockets(false);

    home.Ip({"link", "add", "br0", "type", "bridge", "mcast_snooping", "0"});
    lan1 = Join(pc1, "10.90.1.11/24", "fd90:1::11/64", home, "", "");
    lan2 = Join(pc2, "10.90.1.12/24", "fd90:1::12/64", home, "", "");
    for (const QString& port : {lan1.rightInterface, lan2.rightInterface})
      home.Ip({"link", "set", port, "master", "br0"});
    home.Ip({"addr", "add", "10.90.1.1/24", "dev", "br0"});
    home.Ip({"-6", "addr", "add", "fd90:1::1/64", "dev", "br0", "nodad"});
    home.Ip({"-6", "addr", "add", "fe80::1/64", "dev", "br0", "nodad"});
    home.Ip({"link", "set", "br0", "up"});
    wan = Join(home, "10.90.2.1/24", "fd90:2::1/64", isp, "10.90.2.2/24", "fd90:2::2/64");
    core = Join(isp, "10.90.3.1/24", "fd90:3::1/64", inet, "10.90.3.2/24", "fd90:3::2/64");
    last = Join(inet, "10.90.4.1/24", "fd90:4::1/64", host, "10.90.4.2/24", "fd90:4::2/64");
    PcRoutes();
    HomeRoutes();
    IspRoutes();
    inet.Ip({"route", "add", "default", "via", "10.90.3.1"});
    inet.Ip({"-6", "route", "add", "default", "via", "fd90:3::1"});
    HostRoutes();
  }

  // A link going down takes the routes through it along; the network's
  // setup puts them back when it returns.
  void PcRoutes() const {
    for (const auto& [ns, link] : {std::pair{&pc1, &lan1}, std::pair{&pc2, &lan2}}) {
      ns->Ip({"route", "replace", "default", "via", kGateway4});
      ns->Ip({"-6", "route", "replace", "default", "via", "fe80::1", "dev", link->leftInterface});
    }
  }
  void HomeRoutes() const {
    home.Ip({"route", "replace", "default", "via", "10.90.2.2"});
    home.Ip({"-6", "route", "replace", "default", "via", "fd90:2::2"});
  }
  void IspRoutes() const {
    isp.Ip({"route", "replace", "10.90.1.0/24", "via", "10.90.2.1"});
    isp.Ip({"route", "replace", "10.90.4.0/24", "via", "10.90.3.2"});
    isp.Ip({"-6", "route", "replace", "fd90:1::/64", "via", "fd90:2::1"});
    isp.Ip({"-6", "route", "replace", "fd90:4::/64", "via", "fd90:3::2"});
  }
  void HostRoutes() const {
    host.Ip({"route", "replace", "default", "via", "10.90.4.1"});
    host.Ip({"-6", "route", "replace", "default", "via", "fd90:4::1"});
  }

  // This computer's own link (both computers').
  void SetPcLinksUp(bool up) const {
    SetLinkUp(pc1, lan1.leftInterface, up);
    SetLinkUp(pc2, lan2.leftInterface, up);
    if (up) PcRoutes();
  }
  // The home router's LAN side: the computers keep their carrier.
  void SetHomeLanUp(bool up) const {
    SetLinkUp(home, QStringLiteral("br0"), up);
    // A link-local address is never kept over a down; a router makes its
    // own again as its link comes up.
    if (up) home.Ip({"-6", "addr", "replace", "fe80::1/64", "dev", "br0", "nodad"});
  }
  // The provider's end of the link to the home router.
  void SetProviderLinkUp(bool up) const {
    SetLinkUp(isp, wan.rightInterface, up);
    if (up) IspRoutes();
  }
  // The host's own link.
  void SetHostLinkUp(bool up) const {
    SetLinkUp(host, last.rightInterface, up);
    if (up) HostRoutes();
  }

  // Runs iptables and ip6tables with the same rule in a namespace.
  static void Filter(const NetNamespace& where, const QStringList& rule4,
                     const QStringList& rule6) {
    RunOrThrow(QStringLiteral("ip"),
               QStringList{"netns", "exec", where.Name(), "iptables"} + rule4);
    RunOrThrow(QStringLiteral("ip"),
               QStringList{"netns", "exec", where.Name(), "ip6tables"} + rule6);
  }
  // The router answers no echo sent to it.
  static void DropEchoesTo(const NetNamespace& router) {
    Filter(router, {"-A", "INPUT", "-p", "icmp", "--icmp-type", "echo-request", "-j", "DROP"},
           {"-A", "INPUT", "-p", "icmpv6", "--icmpv6-type", "echo-request", "-j", "DROP"});
  }
  // The router sends no "time exceeded".
  static void SendNoTimeExceeded(const NetNamespace& router) {
    Filter(router, {"-A", "OUTPUT", "-p", "icmp", "--icmp-type", "time-exceeded", "-j", "DROP"},
           {"-A", "OUTPUT", "-p", "icmpv6", "--icmpv6-type", "time-exceeded", "-j", "DROP"});
  }

 private:
  static VethLink Join(const NetNamespace& left, const QString& left4, const QString& left6,
                       const NetNamespace& right, const QString& right4, const QString& right6) {
    static int counter = 0;
    ++counter;
    VethLink link{QStringLiteral("hvp%1a").arg(counter), QStringLiteral("hvp%1b").arg(counter)};
    RunOrThrow(QStringLiteral("ip"),
               {"link", "add", link.leftInterface, "netns", left.Name(), "type", "veth", "peer",
                "name", link.rightInterface, "netns", right.Name()});
    const auto address = [](const NetNamespace& ns, const QString& interface, const QString& v4,
                            const QString& v6) {
      if (!v4.isEmpty()) ns.Ip({"addr", "add", v4, "dev", interface});
      if (!v6.isEmpty()) ns.Ip({"-6", "addr", "add", v6, "dev", interface, "nodad"});
      SetLinkUp(ns, interface, true);
    };
    address(left, link.leftInterface, left4, left6);
    address(right, link.rightInterface, right4, right6);
    return link;
  }
};

}  // namespace halvex::test
