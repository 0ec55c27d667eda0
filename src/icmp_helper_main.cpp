// halvex-icmp: the one program of Halvex that may carry cap_net_raw. It
// opens the raw ICMP sockets that halvex or halvex-headless asks for where
// ping sockets are refused, drops every capability, hands the sockets over
// on descriptor 3 and exits (see platform/IcmpHelperProtocol.h). It reads
// no environment, links no Qt, and does nothing else.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/IcmpHelperProtocol.h"

namespace {

void SayRefused() {
  static const char kText[] =
      "halvex-icmp: started by halvex only, as \"halvex-icmp ipv4|ipv6 [ipv4|ipv6]\" with a Unix "
      "seqpacket socket at descriptor 3\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kText, sizeof kText - 1);
}

}  // namespace

int main(int argc, char** argv) {
  const auto families = halvex::ReadIcmpHelperArguments(argc, argv);
  if (!families || !halvex::IsIcmpHelperChannel(halvex::kIcmpHelperChannel)) {
    SayRefused();
    return halvex::kIcmpHelperRefused;
  }
  std::vector<halvex::IcmpHelperSocket> sockets;
  for (const halvex::IcmpFamily family : *families) {
    halvex::IcmpHelperSocket opened;
    opened.descriptor = halvex::OpenRawIcmpSocket(family);
    if (opened.descriptor < 0) opened.error = errno != 0 ? errno : EPERM;
    sockets.push_back(opened);
  }
  // Nothing leaves this program while it still holds a capability; the
  // sockets close as it exits.
  if (!halvex::DropEveryCapability()) return halvex::kIcmpHelperFailed;
  if (!halvex::SendIcmpHelperAnswer(halvex::kIcmpHelperChannel, sockets))
    return halvex::kIcmpHelperFailed;
  return halvex::kIcmpHelperAnswered;
}
