#include "path/RouteWatch.h"

#include <linux/rtnetlink.h>
#include <netlink/msg.h>
#include <netlink/netlink.h>
#include <netlink/socket.h>

#include <QSocketNotifier>

namespace halvex {

struct RouteWatchSeen {
  bool routes = false;
  bool any = false;
};

namespace {

// Only what the message is matters: the path is looked up afresh anyway.
int Seen(nl_msg* message, void* seen) {
  const int type = nlmsg_hdr(message)->nlmsg_type;
  auto* flags = static_cast<RouteWatchSeen*>(seen);
  flags->any = true;
  if (type == RTM_NEWROUTE || type == RTM_DELROUTE) flags->routes = true;
  return NL_OK;
}

}  // namespace

RouteWatch::RouteWatch(QObject* parent)
    : QObject(parent), seen_(std::make_unique<RouteWatchSeen>()) {
  socket_ = nl_socket_alloc();
  if (socket_ == nullptr) return;
  // Notifications carry the kernel's own sequence numbers.
  nl_socket_disable_seq_check(socket_);
  if (nl_connect(socket_, NETLINK_ROUTE) < 0 ||
      nl_socket_add_memberships(socket_, RTNLGRP_LINK, RTNLGRP_IPV4_IFADDR, RTNLGRP_IPV6_IFADDR,
                                RTNLGRP_IPV4_ROUTE, RTNLGRP_IPV6_ROUTE, 0) < 0 ||
      nl_socket_set_nonblocking(socket_) < 0 ||
      nl_socket_modify_cb(socket_, NL_CB_VALID, NL_CB_CUSTOM, Seen, seen_.get()) < 0) {
    nl_socket_free(socket_);
    socket_ = nullptr;
    return;
  }
  notifier_ = std::make_unique<QSocketNotifier>(nl_socket_get_fd(socket_), QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { Read(); });
}

RouteWatch::~RouteWatch() {
  notifier_.reset();
  if (socket_ != nullptr) nl_socket_free(socket_);
}

void RouteWatch::Read() {
  *seen_ = {};
  nl_cb* callbacks = nl_socket_get_cb(socket_);
  // Reads what is queued, a datagram at a time, until nothing is left.
  for (int reads = 0; reads < 256; ++reads) {
    const int result = nl_recvmsgs_report(socket_, callbacks);
    if (result == -NLE_NOMEM || result == -NLE_MSG_OVERFLOW) {
      // The kernel dropped notifications: anything may have changed.
      seen_->routes = seen_->any = true;
      continue;
    }
    if (result <= 0) break;
  }
  nl_cb_put(callbacks);
  if (seen_->any) emit Changed(seen_->routes);
}

}  // namespace halvex
