#include "app/CommandLine.h"

#include <cstdlib>

#include "about/Version.h"

namespace halvex {

QString UsageText() {
  return QStringLiteral(
      "Usage: halvex [--help | --version | --report ...]\n"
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
      "  --report   write a report of outages, downtime and round trips per day\n"
      "             from the history, with no window and no display:\n"
      "\n"
      "  halvex --report [--host TEXT] [--since YYYY-MM-DD] [--until YYYY-MM-DD]\n"
      "                  [--format text|csv|html|pdf] [--days] [--output FILE]\n"
      "\n"
      "  Local days, both ends included (default: the last 7 days); every host in\n"
      "  the history, or the one --host names. Text goes to standard output unless\n"
      "  --output FILE is given; csv, html and pdf need --output. With --days the\n"
      "  CSV has one row per day instead of one per outage. The history is read\n"
      "  from $XDG_DATA_HOME/halvex/history.sqlite (~/.local/share/halvex/).\n");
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
