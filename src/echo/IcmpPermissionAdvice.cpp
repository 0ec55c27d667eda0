#include "echo/IcmpPermissionAdvice.h"

#include "echo/RawSocketHelper.h"

namespace halvex {

QString IcmpPermissionAdvice(const QString& problem) {
  QString advice = QStringLiteral("The system refused an ICMP socket");
  advice += problem.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + problem + u'.';
  // Each command stays on one line, to be copied whole.
  advice += QStringLiteral(
      "\n\nAn administrator allows one of two ways:\n"
      "- ping sockets for every group (as Debian's systemd sets them), now and at every boot:\n"
      "    echo 'net.ipv4.ping_group_range = 0 2147483647' | sudo tee "
      "/etc/sysctl.d/60-ping.conf\n"
      "    sudo sysctl --system\n"
      "- or raw sockets through Halvex's ICMP helper alone:\n"
      "    sudo setcap cap_net_raw+ep ");
  advice += QString::fromStdString(IcmpHelperProgram());
  advice += QStringLiteral("\n\n\"man halvex\" tells what each allows.");
  return advice;
}

}  // namespace halvex
