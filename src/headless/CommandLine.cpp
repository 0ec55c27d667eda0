#include "headless/CommandLine.h"

#include <cstdlib>

#include "about/Version.h"

namespace halvex {

QString UsageText() {
  // Every line stays under 80 characters, for a terminal of any width.
  return QStringLiteral(
      "Usage: halvex [-h | --help | --version | --report ...] [Qt options]\n"
      "       halvex --headless --host TEXT [options]\n"
      "\n"
      "Halvex watches one network host: it sends ICMP echo requests back to back,\n"
      "shows how many came back, and logs every outage (when it began, why, and\n"
      "when the host answered again). Type a host name, an IPv4 or an IPv6 address\n"
      "into the host box and press Enter (Start Ping); Esc stops. A host name is\n"
      "looked up only with \"Ping to IP Address Only\" unchecked (checked at start).\n"
      "\n"
      "Files go into the folder Halvex is started in: the log HalvexLog.txt (or the\n"
      "first free HalvexLog1.txt, HalvexLog2.txt ...) and \"lastping\", the last 24\n"
      "hosts. Log records that cannot be written are saved under\n"
      "$XDG_STATE_HOME/halvex/ (by default ~/.local/state/halvex/).\n"
      "\n"
      "ICMP permission: sysctl net.ipv4.ping_group_range or setcap cap_net_raw+ep.\n"
      "  A ping socket is used when your group is in net.ipv4.ping_group_range,\n"
      "  else a raw socket: as root, or opened by Halvex's helper halvex-icmp once\n"
      "  an administrator gave it cap_net_raw (man halvex tells how).\n"
      "\n"
      "Options:\n"
      "  -h, --help  show this text and exit\n"
      "  --version   show the version and exit\n"
      "  --report    write a report of outages, downtime and round trips per day\n"
      "              from the history, with no window and no display:\n"
      "\n"
      "  halvex --report [--host TEXT] [--since YYYY-MM-DD[THH:MM[:SS]]]\n"
      "                  [--until YYYY-MM-DD[THH:MM[:SS]]] [--days | --degraded]\n"
      "                  [--format text|csv|html|pdf] [--output FILE|-]\n"
      "\n"
      "  Local days, both ends included (default: the last 7 days), or with a time\n"
      "  of day the span from --since up to --until; every host in the history, or\n"
      "  the one --host names. Text goes to standard output unless --output FILE\n"
      "  is given; csv, html and pdf need --output (- is standard output). With\n"
      "  --days the CSV has one row per day instead of one per outage, with\n"
      "  --degraded one per degraded spell. The history is read from\n"
      "  $XDG_DATA_HOME/halvex/history.sqlite (~/.local/share/halvex/).\n"
      "\n"
      "Qt's own options are taken too, for example -style NAME, -platform NAME,\n"
      "-display DISPLAY, -reverse, and -session ID from a session manager.\n"
      "\n"
      "Without a window (--headless), one run until SIGTERM, SIGINT or SIGHUP; the\n"
      "form's defaults, and a value the form would change is refused (status 2):\n"
      "  --host TEXT         the IPv4 or IPv6 address to ping (required), or a host\n"
      "                      name with --resolve-names\n"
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
      "  --no-path-probe     do not echo the gateway and the provider's first router\n"
      "                      during outages to tell where the path broke\n"
      "  --metrics [ADDRESS:]PORT  serve Prometheus metrics at /metrics; a bare PORT\n"
      "                      listens on 127.0.0.1 only (give 0.0.0.0:PORT or\n"
      "                      [::]:PORT for the network)\n"
      "  --degraded-loss PCT  a degraded spell: PCT % of the window's echoes lost (5)\n"
      "  --degraded-rtt MS   ... or the window's median round trip at least MS ms\n"
      "                      (else 3 x the host's usual and 50 ms above it)\n"
      "  --degraded-window SECONDS  the window, 10 to 600 (60)\n"
      "  --no-degraded       look for no degraded spells\n"
      "The start, each outage and its end go to standard error, with journald\n"
      "priorities under systemd (<4> outage, <5> recovery; the same for a degraded\n"
      "spell). No ICMP socket: status 1. The unit halvex@HOST.service runs it as a\n"
      "user service.\n");
}

QString NoDisplayText() {
  return QStringLiteral(
      "halvex: Halvex needs a graphical session, and no display could be reached; "
      "without one, run it under xvfb-run: xvfb-run -a halvex\n");
}

namespace {

// Qt's documented arguments (QGuiApplication, QApplication and the X11
// platform's), with one value or none. Qt also takes them with two dashes.
const char* const kQtWithValue[] = {
    "-platform",    "-platformpluginpath", "-platformtheme", "-plugin",  "-qwindowgeometry",
    "-qwindowicon", "-qwindowtitle",       "-display",       "-session", "-style",
    "-stylesheet",  "-geometry",           "-title",         "-icon",    "-name",
    "-visual",
};
const char* const kQtAlone[] = {
    "-reverse", "-widgetcount", "-testability", "-nograb", "-dograb", "-sync",
};
const char* const kQtJoined[] = {"-style=", "-stylesheet=", "-qmljsdebugger="};

QString SingleDash(const QString& argument) {
  return argument.startsWith(QLatin1String("--")) ? argument.mid(1) : argument;
}

template <size_t N>
bool Among(const QString& argument, const char* const (&names)[N]) {
  for (const char* name : names)
    if (argument == QLatin1String(name)) return true;
  return false;
}

// True when Qt's argument `name` stands on the command line with its value.
bool HasQtArgument(const QStringList& arguments, const char* name) {
  for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
    const QString argument = SingleDash(arguments[i]);
    if (argument == QLatin1String(name)) return true;
    if (Among(argument, kQtWithValue)) ++i;
  }
  return false;
}

}  // namespace

QStringList WithoutQtArguments(const QStringList& arguments) {
  QStringList own;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString argument = SingleDash(arguments[i]);
    if (Among(argument, kQtWithValue) && i + 1 < arguments.size()) {
      ++i;
      continue;
    }
    if (Among(argument, kQtAlone)) continue;
    bool joined = false;
    for (const char* prefix : kQtJoined)
      joined = joined || argument.startsWith(QLatin1String(prefix));
    if (!joined) own.append(arguments[i]);
  }
  return own;
}

CommandLineAnswer ReadCommandLine(const QStringList& arguments) {
  CommandLineAnswer answer;
  bool help = false;
  bool version = false;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument == u"--help" || argument == u"-h") {
      help = true;
    } else if (argument == u"--version") {
      version = true;
    } else {
      answer.startWindow = false;
      answer.exitStatus = 2;
      // Qt's argument last of all has lost its value: it is Qt's, only incomplete.
      const bool valueLeftOut =
          i + 1 == arguments.size() && Among(SingleDash(argument), kQtWithValue);
      answer.standardError = QStringLiteral("halvex: ") +
                             (valueLeftOut ? argument + QStringLiteral(" needs a value")
                                           : QStringLiteral("unknown argument: ") + argument) +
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

bool NoDisplayInEnvironment(const QStringList& arguments) {
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
  };
  return !set("QT_QPA_PLATFORM") && !set("DISPLAY") && !set("WAYLAND_DISPLAY") &&
         !HasQtArgument(arguments, "-platform") && !HasQtArgument(arguments, "-display");
}

}  // namespace halvex
