#!/usr/bin/env bash
# The Debian package, the way a user gets it: CPack builds
# halvex_<version>_<arch>.deb from the build, lintian (Debian's own package
# checks) finds nothing at error or warning level in it, apt-get installs it
# on this machine with its copyright file, changelog and manual page, and a
# normal user made for the test starts /usr/bin/halvex on a virtual X
# display inside network namespaces made for the test:
#  - where net.ipv4.ping_group_range admits the user's group, a run to the
#    namespace's own 127.0.0.1 counts good echoes and logs in the user's folder;
#  - where ping sockets are closed, Start Ping shows the sockets message box and
#    nothing else happens: no log, no host history, the window stays open;
#  - where ping sockets are closed but /usr/libexec/halvex/halvex-icmp carries
#    cap_net_raw, the user pings over the raw sockets that helper hands over,
#    while Halvex itself holds no capability, not even in code that anyone can
#    make it load (a style plugin from QT_PLUGIN_PATH, built for the test).
# The user service template halvex@.service passes systemd-analyze verify as
# installed, and its sandbox scores an exposure of 2.5 or less; the installed
# program run without a window (--headless) by that user, with no display,
# pings loopback until SIGTERM writes its footer, with ping sockets open and,
# through the helper, with them closed.
# The package is purged again at the end. Root only: exits 77 (skipped) without.
#   package_test.sh <build dir>
set -uo pipefail

build=$(cd "${1:?build directory}" && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the package test needs root (apt-get, useradd, ip netns)"
  exit 77
fi
for tool in apt-get cpack dpkg-deb dpkg-shlibdeps lintian man useradd setpriv ip Xvfb xdotool getcap setcap systemd-analyze; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/install.sh)"; exit 1; }
done

# Users and namespaces left by a run of this test that was killed before
# its clean-up ("hvxpkg<pid>", "hvx-pkg<role>-<pid>-<n>" whose pid is gone).
for stale in $(awk -F: '/^hvxpkg[0-9]+:/ { print $1 }' /etc/passwd); do
  kill -0 "${stale#hvxpkg}" 2>/dev/null || userdel "$stale" 2>/dev/null
done
for stale in $(ip netns list | awk '/^hvx-pkg(open|shut)-[0-9]+-[0-9]+/ { print $1 }'); do
  owner=${stale#hvx-pkg*-}
  kill -0 "${owner%%-*}" 2>/dev/null || ip netns del "$stale" 2>/dev/null
done

# The style plugin that the installed Halvex is made to load (tests/install/probestyle).
probe_plugin=$build/tests/install/plugins/styles/libhalvex_probe_style.so
[ -f "$probe_plugin" ] || { echo "FAIL: $probe_plugin is not built (cmake --build $build)"; exit 1; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
note() { echo "-- $*"; }

# Everything the test makes, removed again however it ends.
work=$(mktemp -d /tmp/hvx-pkg.XXXXXX)
chmod 755 "$work"  # apt's _apt user reads the .deb; the test user reaches its folders
user=hvxpkg$$
namespaces=()
pids=()
xvfb_pid=
installed=no
cleanup() {
  local pid ns
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  for ns in "${namespaces[@]}"; do ip netns del "$ns" 2>/dev/null; done
  id "$user" >/dev/null 2>&1 && userdel "$user" 2>/dev/null
  [ "$installed" = yes ] && apt-get purge -y -q -o DPkg::Lock::Timeout=120 halvex >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

# --- Build the package (the build is already there: only install and pack).
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
if ! (cd "$build" && cpack -G DEB -B "$work/pack" >"$work/cpack.log" 2>&1); then
  cat "$work/cpack.log"
  echo "FAIL: cpack"
  exit 1
fi
deb=$work/pack/halvex_${version}_${arch}.deb
if [ ! -f "$deb" ]; then
  ls "$work/pack"
  echo "FAIL: no package named halvex_${version}_${arch}.deb"
  exit 1
fi
note "$(basename "$deb"): $(stat -c %s "$deb") bytes, packed in ${SECONDS}s"
depends=$(dpkg-deb -f "$deb" Depends)
note "Depends: $depends"
# shlibdeps found the libraries the binary links (SQLite's for the echo
# history among them); the X11 plugin is named by hand.
depends_names=$(sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends")
# The main window's narrow font comes from fonts-liberation.
for dependency in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6dbus6 libsqlite3-0 qt6-qpa-plugins fonts-liberation; do
  grep -qxF "$dependency" <<<"$depends_names" || fail "Depends lacks $dependency"
done
# No maintainer scripts (nothing could run setcap) and no set-id files.
control_files=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | sort | tr '\n' ' ')
[ "$control_files" = "control md5sums " ] || fail "control area holds: $control_files"
if dpkg-deb -c "$deb" | awk '{ print $1 }' | grep -q '[sS]'; then
  fail "the package holds a set-user-id or set-group-id file"
fi

# --- Debian's own checks: no error and no warning. An override is only
# accepted with a reason: a comment line right above it in the override file.
# (Its only other output, on standard error, is that it runs as root.)
lintian_out=$(lintian --tag-display-limit 0 --show-overrides "$deb" 2>"$work/lintian.err")
lintian_status=$?
grep -v 'running with root privileges' "$work/lintian.err"
note "lintian (${SECONDS}s): $( [ -n "$lintian_out" ] && echo && echo "$lintian_out" || echo 'no tags')"
[ $lintian_status -eq 0 ] || fail "lintian exited with status $lintian_status"
lintian_bad=$(grep -E '^[EW]: ' <<<"$lintian_out")
[ -z "$lintian_bad" ] || fail "lintian reports errors or warnings: $lintian_bad"
overrides=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/lintian/overrides/halvex 2>/dev/null)
if [ -n "$overrides" ]; then
  unexplained=$(awk '!/^#/ && NF && prev !~ /^# ./ { print } { prev = $0 }' <<<"$overrides")
  [ -z "$unexplained" ] || fail "lintian overrides without a reason above them: $unexplained"
fi
# The Maintainer is the role address that signs the changelog.
maintainer=$(dpkg-deb -f "$deb" Maintainer)
changelog_signer=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/halvex/changelog.gz 2>/dev/null |
  gzip -dc 2>/dev/null | dpkg-parsechangelog -l - -S Maintainer 2>/dev/null)
note "Maintainer: $maintainer"
[ -n "$maintainer" ] && [ "$maintainer" = "$changelog_signer" ] ||
  fail "Maintainer \"$maintainer\" is not the changelog's signer \"$changelog_signer\""

# --- Install it as a user would.
if dpkg-query -W -f='${Status}' halvex 2>/dev/null | grep -q 'ok installed'; then
  apt-get purge -y -q -o DPkg::Lock::Timeout=120 halvex >/dev/null
fi
installed=yes
apt_out=$(apt-get install -y -q -o DPkg::Lock::Timeout=120 "$deb" 2>&1)
apt_status=$?
if [ $apt_status -ne 0 ] || grep -qE '^(E|W):' <<<"$apt_out"; then
  echo "$apt_out"
  echo "FAIL: apt-get install $deb (status $apt_status)"
  exit 1
fi
note "installed with apt-get at ${SECONDS}s"
dpkg-query -W -f='${Status}' halvex | grep -q 'install ok installed' || fail "dpkg does not list halvex as installed"
[ -x /usr/bin/halvex ] || { echo "FAIL: /usr/bin/halvex is not installed"; exit 1; }
[ -f /usr/share/applications/io.github.halvex.halvex.desktop ] || fail "no desktop entry under /usr/share/applications"
[ -z "$(getcap /usr/bin/halvex)" ] || fail "/usr/bin/halvex has file capabilities: $(getcap /usr/bin/halvex)"
[ ! -u /usr/bin/halvex ] && [ ! -g /usr/bin/halvex ] || fail "/usr/bin/halvex is set-id"
headless_program=/usr/libexec/halvex/halvex-headless
[ -x "$headless_program" ] || fail "$headless_program is not installed"
[ -z "$(getcap "$headless_program")" ] || fail "$headless_program has file capabilities"
# The raw sockets' helper: installed without a capability (the administrator's
# choice), a program that links none of Qt.
icmp_helper=/usr/libexec/halvex/halvex-icmp
[ -x "$icmp_helper" ] || fail "$icmp_helper is not installed"
[ -z "$(getcap "$icmp_helper")" ] || fail "the package gives $icmp_helper file capabilities: $(getcap "$icmp_helper")"
[ ! -u "$icmp_helper" ] && [ ! -g "$icmp_helper" ] || fail "$icmp_helper is set-id"
! ldd "$icmp_helper" | grep -q 'libQt' || fail "$icmp_helper links Qt: $(ldd "$icmp_helper" | grep libQt)"

# dpkg knows the copyright file, the changelog and the manual page as the
# package's, and they are on the disk.
listed=$(dpkg -L halvex)
for file in /usr/share/doc/halvex/copyright /usr/share/doc/halvex/changelog.gz /usr/share/man/man1/halvex.1.gz; do
  grep -qxF "$file" <<<"$listed" || fail "dpkg -L halvex does not list $file"
  [ -s "$file" ] || fail "$file is not installed"
done
# `man halvex` finds the installed page, and it renders without a warning.
found=$(man -w halvex 2>&1)
[ "$found" = /usr/share/man/man1/halvex.1.gz ] || fail "man -w halvex gives \"$found\""
man_warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
  /usr/share/man/man1/halvex.1.gz 2>&1 >/dev/null)
[ -z "$man_warnings" ] || fail "man --warnings on the installed page: $man_warnings"
page=$(MANWIDTH=80 man -l /usr/share/man/man1/halvex.1.gz 2>/dev/null | col -bx)
grep -qE '^ +halvex - watch a network host' <<<"$page" || fail "man -l renders no NAME line for halvex"
grep -qE '^ +halvex --version$' <<<"$page" || fail "man -l renders no SYNOPSIS with halvex --version"

# The user service template is the package's, names the installed program,
# and systemd's own analyser accepts an instance of it (with its manual page).
unit=/usr/lib/systemd/user/halvex@.service
grep -qxF "$unit" <<<"$listed" || fail "dpkg -L halvex does not list $unit"
grep -q '^ExecStart=/usr/bin/halvex --headless ' "$unit" 2>/dev/null || fail "$unit does not run /usr/bin/halvex --headless"
mkdir -m 700 "$work/unit-run"
ln -s "$unit" "$work/halvex@example.org.service"
verify_out=$(XDG_RUNTIME_DIR=$work/unit-run systemd-analyze --user verify "$work/halvex@example.org.service" 2>&1)
[ $? -eq 0 ] && [ -z "$verify_out" ] || fail "systemd-analyze verify $unit: $verify_out"
# Its sandbox as systemd scores it: an exposure of 2.5 or less (0 safest, 10 least safe).
security=$(XDG_RUNTIME_DIR=$work/unit-run systemd-analyze --user security --offline=true --no-pager \
  "$work/halvex@example.org.service" 2>&1)
exposure=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\) .*/\1/p' <<<"$security")
note "systemd-analyze security $unit: exposure ${exposure:-?}"
[ -n "$exposure" ] && awk -v e="$exposure" 'BEGIN { exit !(e <= 2.5) }' ||
  fail "$unit: exposure ${exposure:-unknown} is above 2.5: $(grep -E '^✗' <<<"$security")"

# --- A normal user, a virtual display and two namespaces.
useradd --no-create-home --home-dir "$work/home" --user-group --shell /usr/sbin/nologin "$user" ||
  { echo "FAIL: useradd"; exit 1; }
gid=$(id -g "$user")
mkdir -p "$work/home" "$work/run"
chown "$user:$user" "$work/home" "$work/run"
chmod 700 "$work/run"  # the user's runtime folder, so Qt makes none in /tmp

exec 3<> "$work/display"
# -noreset: a client that connects while the server resets after its last
# client left is turned away.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  display=$(head -n1 "$work/display")
  [ -n "$display" ] && break
  sleep 0.1
done
[ -n "${display:-}" ] || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
exec 3>&-
export DISPLAY=:$display

make_namespace() {  # <role> <ping_group_range>: prints the namespace's name
  local name=hvx-$1-$$-${#namespaces[@]}
  ip netns add "$name" || return 1
  namespaces+=("$name")
  ip -n "$name" link set lo up &&
    ip netns exec "$name" sysctl -qw "net.ipv4.ping_group_range=$2" || return 1
  echo "$name"
}
# Admits exactly the user's own group; "1 0" admits nobody.
make_namespace pkgopen "$gid $gid" >/dev/null || { echo "FAIL: namespace setup"; exit 1; }
open_ns=${namespaces[0]}
make_namespace pkgshut "1 0" >/dev/null || { echo "FAIL: namespace setup"; exit 1; }
shut_ns=${namespaces[1]}

# Starts the installed program as the user, inside <namespace>, in <folder>,
# with a clean environment (and the VAR=value given) and without
# capabilities (setpriv execs straight into it, so $! is Halvex itself).
# Sets halvex_pid and halvex_window.
start_halvex() {  # <namespace> <folder> [VAR=value...]
  mkdir -p "$2"
  chown "$user:$user" "$2"
  (cd "$2" && exec ip netns exec "$1" setpriv --reuid="$user" --regid="$user" --init-groups \
    env -i DISPLAY="$DISPLAY" HOME="$work/home" XDG_RUNTIME_DIR="$work/run" PATH=/usr/bin:/bin LANG=C.UTF-8 "${@:3}" /usr/bin/halvex \
    >"$2.out" 2>&1) &
  halvex_pid=$!
  pids+=("$halvex_pid")
  halvex_window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$halvex_pid" --name '^Halvex   V' | head -n1)
  [ -n "$halvex_window" ] || { cat "$2.out"; return 1; }
  # Evidence that the process is the user's, in the namespace, with no capabilities.
  local status
  status=$(cat "/proc/$halvex_pid/status")
  [ "$(awk '/^Uid:/ { print $2 }' <<<"$status")" = "$(id -u "$user")" ] || fail "Halvex does not run as $user"
  [ "$(awk '/^CapEff:/ { print $2 }' <<<"$status")" = 0000000000000000 ] || fail "Halvex has capabilities"
  [ "$(stat -L -c %i "/proc/$halvex_pid/ns/net")" = "$(stat -L -c %i "/run/netns/$1")" ] ||
    fail "Halvex is not inside $1"
}

# The host box has the focus at start; Enter presses Start Ping.
start_ping() {  # <host>
  xdotool windowfocus --sync "$halvex_window"
  xdotool type --delay 40 "$1"
  xdotool key Return
}

# The process's visible windows titled exactly "Halvex": its message boxes.
# (xdotool's --name also matches the class, so the title is compared here.)
message_boxes() {
  local window
  for window in $(xdotool search --onlyvisible --pid "$halvex_pid" 2>/dev/null); do
    [ "$(xdotool getwindowname "$window")" = Halvex ] && echo "$window"
  done
}
has_message_box() { [ -n "$(message_boxes)" ]; }

wait_for() {  # <seconds> <command...>: true once the command succeeds
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

# --- Ping sockets open to the user: a run to the namespace's own loopback.
folder=$work/home/open
if start_halvex "$open_ns" "$folder"; then
  start_ping 127.0.0.1
  log=$folder/HalvexLog.txt
  if wait_for 15 test -s "$log"; then
    sleep 2
    xdotool key Escape  # Stop Ping
    wait_for 15 grep -q '^Statistics:' "$log" || fail "no run footer after Stop Ping"
  else
    fail "Start Ping wrote no log in $folder"
  fi
  footer=$(grep '^Statistics:' "$log" 2>/dev/null)
  note "open namespace: $footer"
  pass=$(sed -n 's/.* Pass: *\([0-9]*\) .*/\1/p' <<<"$footer")
  fail_count=$(sed -n 's/.* Fail: *\([0-9]*\) .*/\1/p' <<<"$footer")
  [ "${pass:-0}" -gt 0 ] || fail "no good echo counted (footer: $footer)"
  [ "${fail_count:-x}" = 0 ] || fail "failed echoes to the namespace's own address (footer: $footer)"
  grep -qF 127.0.0.1 "$log" 2>/dev/null || fail "the log does not name 127.0.0.1"
  { tr -d '\r' <"$folder/lastping"; } 2>/dev/null | grep -qxF 127.0.0.1 || fail "lastping in $folder does not hold 127.0.0.1"
  for file in "$log" "$folder/lastping"; do
    [ -e "$file" ] && [ "$(stat -c %U "$file")" != "$user" ] && fail "$file is not owned by $user"
  done
  [ -z "$(message_boxes)" ] || fail "a message box showed during the run"
  kill -0 "$halvex_pid" 2>/dev/null || fail "Halvex ended during the run"
  kill -TERM "$halvex_pid" 2>/dev/null
else
  fail "the installed Halvex showed no window in $open_ns"
fi

# --- Ping sockets closed and no raw-socket right: the sockets message, nothing else.
folder=$work/home/shut
if start_halvex "$shut_ns" "$folder"; then
  start_ping 127.0.0.1
  # The message box is a second window of the process, titled "Halvex".
  wait_for 15 has_message_box || fail "Start Ping showed no message box where ping sockets are closed"
  sleep 1
  # The window holds its log name from the start, empty until a record comes.
  left=$(cd "$folder" && find . -mindepth 1 ! \( -name HalvexLog.txt -type f -empty \) -printf '%P\n')
  [ -z "$left" ] || fail "files written where ping sockets are closed: $left"
  [ -f "$folder/HalvexLog.txt" ] || fail "the window holds no log name where ping sockets are closed"
  # The advice (also on standard error) gives the capability to the helper
  # alone and points to the installed manual page.
  grep -qxF "    sudo setcap cap_net_raw+ep $icmp_helper" "$folder.out" ||
    fail "the sockets advice does not name $icmp_helper for setcap: $(cat "$folder.out")"
  grep -qF '"man halvex"' "$folder.out" || fail "the sockets advice does not point to \"man halvex\""
  ! grep -qF 'setcap cap_net_raw+ep /usr/bin' "$folder.out" || fail "the sockets advice gives a capability to /usr/bin"
  kill -0 "$halvex_pid" 2>/dev/null || fail "Halvex ended after the sockets message"
  [ -n "${HALVEX_PACKAGE_TEST_SCREENSHOT:-}" ] && import -window root "$HALVEX_PACKAGE_TEST_SCREENSHOT"
  kill -TERM "$halvex_pid" 2>/dev/null
else
  fail "the installed Halvex showed no window in $shut_ns"
fi

# --- Without a window, as the user service runs it: no display, no session
# bus; SIGTERM writes the footer and ends with status 0.
# start_headless NAMESPACE NAME: the installed program run by the user in a
# folder of its own ($folder); sets headless_pid.
start_headless() {
  folder=$work/home/$2
  mkdir -p "$folder"
  chown "$user:$user" "$folder"
  (cd "$folder" && exec ip netns exec "$1" setpriv --reuid="$user" --regid="$user" --init-groups \
    env -i HOME="$work/home" XDG_RUNTIME_DIR="$work/run" PATH=/usr/bin:/bin LANG=C.UTF-8 /usr/bin/halvex \
    --headless --host 127.0.0.1 --interval 10 --log "$folder/service.log" 2>"$folder.err") &
  headless_pid=$!
  pids+=("$headless_pid")
}
# stop_headless WHAT: SIGTERM ends it with status 0 and a footer without failures.
stop_headless() {
  kill -TERM "$headless_pid"
  wait "$headless_pid"
  headless_status=$?
  [ "$headless_status" -eq 0 ] || fail "halvex --headless $1 ended with status $headless_status at SIGTERM"
  footer=$(grep '^Statistics:' "$folder/service.log" 2>/dev/null)
  note "headless $1: $footer"
  [ -n "$footer" ] || fail "halvex --headless $1 wrote no footer at SIGTERM"
  grep -q ' Fail: 0 ' <<<"$footer" || fail "halvex --headless $1 counted failures to loopback: $footer"
}

start_headless "$open_ns" headless
if wait_for 15 grep -q 'Last Halvex was Started' "$folder.err"; then
  sleep 2
  stop_headless "with ping sockets open"
else
  fail "halvex --headless did not start: $(cat "$folder.err")"
fi

# --- The raw-socket right given to the ICMP helper alone, as the manual page
# says: where ping sockets are closed to the user, the user pings over raw
# sockets that halvex-icmp opens and hands over, while Halvex holds no
# capability, not even in code that anyone can make it load: a style plugin
# from QT_PLUGIN_PATH (QT_STYLE_OVERRIDE) writes the capabilities of the
# process that loads it, and whether it can open a raw socket.
setcap cap_net_raw+ep "$icmp_helper" || fail "setcap on $icmp_helper"
plugins=$work/plugins
mkdir -p "$plugins/styles"
cp "$probe_plugin" "$plugins/styles/"
chmod -R a+rX "$plugins"
probe=$work/home/probe.txt
folder=$work/home/helper
if start_halvex "$shut_ns" "$folder" QT_PLUGIN_PATH="$plugins" QT_STYLE_OVERRIDE=hvxprobe HALVEX_PROBE_REPORT="$probe"; then
  if [ -s "$probe" ]; then
    note "the style plugin in Halvex: $(tr '\n\t' '  ' <"$probe")"
    for set in CapEff CapPrm CapInh CapAmb; do
      grep -q "^$set:[[:space:]]*0000000000000000\$" "$probe" || fail "the plugin ran with $(grep "^$set:" "$probe")"
    done
    grep -qxF 'raw socket: refused (Operation not permitted)' "$probe" || fail "the plugin: $(grep '^raw' "$probe")"
  else
    fail "the style plugin from QT_PLUGIN_PATH was not loaded: $(cat "$folder.out")"
  fi
  start_ping 127.0.0.1
  log=$folder/HalvexLog.txt
  if wait_for 15 test -s "$log"; then
    sleep 2
    xdotool key Escape  # Stop Ping
    wait_for 15 grep -q '^Statistics:' "$log" || fail "no run footer after Stop Ping (helper)"
  else
    fail "Start Ping wrote no log where the helper opens raw sockets: $(cat "$folder.out")"
  fi
  footer=$(grep '^Statistics:' "$log" 2>/dev/null)
  note "closed namespace, raw sockets from the helper: $footer"
  pass=$(sed -n 's/.* Pass: *\([0-9]*\) .*/\1/p' <<<"$footer")
  fail_count=$(sed -n 's/.* Fail: *\([0-9]*\) .*/\1/p' <<<"$footer")
  [ "${pass:-0}" -gt 0 ] || fail "no good echo counted through the helper (footer: $footer)"
  [ "${fail_count:-x}" = 0 ] || fail "failed echoes through the helper (footer: $footer)"
  [ -z "$(message_boxes)" ] || fail "a message box showed where the helper opens raw sockets"
  grep -q '^CapEff:[[:space:]]*0000000000000000$' "/proc/$halvex_pid/status" || fail "Halvex gained a capability"
  kill -TERM "$halvex_pid" 2>/dev/null
else
  fail "the installed Halvex showed no window in $shut_ns with the plugin"
fi

# halvex --headless runs the smaller program in its place, without Qt's GUI
# libraries and without any capability; its raw sockets too come from the helper.
start_headless "$shut_ns" headless-helper
if wait_for 15 grep -q 'Last Halvex was Started' "$folder.err"; then
  exe=$(readlink "/proc/$headless_pid/exe")
  [ "$exe" = "$headless_program" ] || fail "halvex --headless runs $exe, not $headless_program"
  ! grep -qE 'libQt6(Gui|Widgets)' "/proc/$headless_pid/maps" || fail "halvex --headless has Qt's GUI libraries loaded"
  for set in CapEff CapPrm CapAmb; do
    grep -q "^$set:[[:space:]]*0000000000000000\$" "/proc/$headless_pid/status" ||
      fail "halvex-headless holds a capability: $(grep ^Cap "/proc/$headless_pid/status")"
  done
  sleep 1
  stop_headless "with ping sockets closed, raw sockets from the helper"
else
  fail "halvex --headless did not start with the capability on $icmp_helper: $(cat "$folder.err")"
fi
# The helper exits once it has handed its sockets over.
helpers_left=$(pgrep -u "$user" -x halvex-icmp)
[ -z "$helpers_left" ] || fail "halvex-icmp still runs: $helpers_left"
setcap -r "$icmp_helper"

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "package installs, and a normal user pings with it where ping sockets admit the user, and through the ICMP helper alone where they do not"
