#include "app/CommandLine.h"

#include <cstdlib>

#include "about/Version.h"

namespace halvex {

QString UsageText() {
  return QStringLiteral(
      "Usage: halvex [--help | --version]\n"
      "       halvex --headless --host TEXT [options]\n"
      "\n"
      "Halvex watches one network host: it sends ICMP echo requests back to back,\n"
      "shows how many came back, and logs every outage (when it began, why, and\n"
      "when the host answered again). Type a host or an IPv4 address into the host\n"
      "box and press Enter (Start Ping); Esc stops.\n"
      "\n"
      "Files go into the folder Halvex is started in: the log HalvexLog.txt (or the\n"
      "first free HalvexLog1.txt, HalvexLog2.txt ...) and \"lastping\", the last 24\n"
      "hosts. Log records that cannot be written are saved under\n"
      "$XDG_STATE_HOME/halvex/ (by default ~/.local/state/halvex/).\n"
      "\n"
      "ICMP permission: a ping socket if your group is in sysctl "
      "net.ipv4.ping_group_range, else a raw socket (root, or setcap cap_net_raw+ep on halvex).\n"
      "\n"
      "Options:\n"
      "  --help     show this text and exit\n"
      "  --version  show the version and exit\n"
      "\n"
      "Without a window (--headless), one run until SIGTERM, SIGINT or SIGHUP; the\n"
      "form's defaults, and a value the form would change is refused (status 2):\n"
      "  --host TEXT         the host or IPv4/IPv6 address to ping (required)\n"
      "  --timeout MS        echo timeout, 1 to 32767 ms (500)\n"
      "  --size BYTES        packet size, 1 to 8000 (8000)\n"
      "  --interval X10MS    pause between pings in 10 ms, 0 to 100 (0)\n"
      "  --data sequence|constant   the payload (sequence)\n"
      "  --byte HEX          the constant payload's byte, 0 to FF (FF)\n"
      "  --resolve-names     look host names up (the form's IP Address Only off)\n"
      "  --stop-after-error  stop after the first failed ping (status 3)\n"
      "  --log FILE          the log (HalvexLog.txt in the current folder)\n"
      "  --no-log            write no log\n"
      "  --no-history        keep no echo history of the run\n"
      "The start, each outage and its end go to standard error, with journald\n"
      "priorities under systemd (<4> outage, <5> recovery). No ICMP socket: status\n"
      "1. The unit halvex@HOST.service runs it as a user service.\n");
}

QString NoDisplayText() {
  return QStringLiteral(
      "halvex: Halvex needs a graphical session, and no display could be reached; "
      "without one, run it under xvfb-run: xvfb-run -a halvex\n");
}

CommandLineAnswer ReadCommandLine(const QStringList& arguments) {
  CommandLineAnswer answer;
  bool help = false;
  bool version = false;
  for (const QString& argument : arguments) {
    if (argument == u"--help") {
      help = true;
    } else if (argument == u"--version") {
      version = true;
    } else {
      answer.startWindow = false;
      answer.exitStatus = 2;
      answer.standardError = QStringLiteral("halvex: unknown argument: ") + argument +
                             QStringLiteral(" (see halvex --help)\n");
      return answer;
    }
  }
  if (help) {
    answer.startWindow = false;
    answer.standardOutput = UsageText();
  } else if (version) {
    answer.startWindow = false;
    answer.standardOutput = QStringLiteral("Halvex ") + kVersionText + QChar(u'\n');
  }
  return answer;
}

bool NoDisplayInEnvironment() {
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
  };
  return !set("QT_QPA_PLATFORM") && !set("DISPLAY") && !set("WAYLAND_DISPLAY");
}

}  // namespace halvex
