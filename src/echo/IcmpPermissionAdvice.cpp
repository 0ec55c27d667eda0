#include "echo/IcmpPermissionAdvice.h"

namespace halvex {

QString IcmpPermissionAdvice(const QString& problem, const QString& program) {
  QString advice = QStringLiteral("The system refused an ICMP socket");
  advice += problem.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + problem + u'.';
  advice += QStringLiteral(
      "\n\nAn administrator allows one of two ways:\n"
      "- ping sockets for every group, now and at every boot:\n"
      "    echo 'net.ipv4.ping_group_range = 0 2147483647' | sudo tee "
      "/etc/sysctl.d/60-ping.conf\n"
      "    sudo sysctl --system\n"
      "- or raw sockets for this program alone:\n"
      "    sudo setcap cap_net_raw+ep ");
  advice += program;
  advice += QStringLiteral("\n\nThe README's \"How ICMP permission works\" tells what each allows.");
  return advice;
}

}  // namespace halvex
