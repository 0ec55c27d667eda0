#!/usr/bin/env bash
# The user service template halvex@.service as the build writes it:
# systemd-analyze verify accepts an instance of it (and refuses a copy whose
# program is missing, so the check can fail), its command is a run without
# a window to the instance's host with the log under the state folder, it
# restarts on failure but not after a refused option (2) or a stop at the
# first error (3), and stops with SIGTERM; it is sandboxed as a service that
# only sends ICMP and writes its own folders, which systemd-analyze security
# scores at an exposure of 2.5 or less; its command, run as it stands
# outside systemd, pings 127.0.0.1 and keeps its log to the user alone; the
# manual (docs/manual.md) gives the commands.
#   unit_test.sh <build dir> <source dir>
set -uo pipefail

build=$(cd "${1:?build directory}" && pwd)
source=$(cd "${2:?source directory}" && pwd)
unit=$build/systemd/halvex@.service
if ! command -v systemd-analyze >/dev/null; then
  echo "SKIP: systemd-analyze is not installed"
  exit 77
fi
[ -f "$unit" ] || { echo "FAIL: $unit was not written"; exit 1; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d /tmp/hvx-unit.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/run"
# A user manager's folders of its own: the test needs no login session.
export XDG_RUNTIME_DIR=$work/run XDG_STATE_HOME=$work/state XDG_CONFIG_HOME=$work/config

verify() {  # <folder holding halvex@.service>: prints what verify said
  ln -sf halvex@.service "$1/halvex@example.org.service"
  systemd-analyze --user --man=no verify "$1/halvex@example.org.service" 2>&1
}

mkdir "$work/good"
cp "$unit" "$work/good/"
said=$(verify "$work/good")
status=$?
[ $status -eq 0 ] && [ -z "$said" ] || fail "systemd-analyze verify (status $status): $said"

mkdir "$work/bad"
sed 's#^ExecStart=[^ ]*#ExecStart=/nonexistent/halvex#' "$unit" >"$work/bad/halvex@.service"
said=$(verify "$work/bad")
[ $? -ne 0 ] && grep -q 'not executable' <<<"$said" ||
  fail "verify accepted a unit whose program is missing: $said"

value() { sed -n "s/^$1=//p" "$unit"; }
exec_start=$(value ExecStart)
[ "${exec_start%% *}" = "$build/halvex" ] || fail "ExecStart runs ${exec_start%% *}, not the built halvex"
for part in ' --headless ' ' --host %I ' ' --log %S/halvex/%i.log'; do
  [[ " $exec_start " == *"$part"* ]] || fail "ExecStart lacks '$part': $exec_start"
done
[ "$(value StateDirectory)" = halvex ] || fail "StateDirectory is not halvex"
[ "$(value WorkingDirectory)" = %S/halvex ] || fail "WorkingDirectory is not %S/halvex"
[ "$(value Restart)" = on-failure ] || fail "Restart is not on-failure"
[ "$(value RestartPreventExitStatus)" = "2 3" ] || fail "RestartPreventExitStatus is not 2 3"
[ "$(value StateDirectoryMode)" = 0700 ] || fail "StateDirectoryMode is not 0700"
# The sandbox: each setting as the unit must hold it.
while IFS='|' read -r setting wanted; do
  [ "$(value "$setting")" = "$wanted" ] || fail "$setting is \"$(value "$setting")\", not \"$wanted\""
done <<'EOF'
NoNewPrivileges|yes
CapabilityBoundingSet|
ProtectSystem|strict
ProtectHome|read-only
ReadWritePaths|%S/halvex %h/.local/share/halvex
PrivateTmp|yes
PrivateUsers|yes
RestrictAddressFamilies|AF_INET AF_INET6 AF_UNIX AF_NETLINK
LockPersonality|yes
MemoryDenyWriteExecute|yes
UMask|0077
EOF
grep -qx 'SystemCallFilter=@system-service' "$unit" || fail "SystemCallFilter lacks @system-service"
# systemd's own score of the sandbox (0 is the safest, 10 the least safe).
security=$(systemd-analyze --user security --offline=true --no-pager "$work/good/halvex@example.org.service" 2>&1)
exposure=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\) .*/\1/p' <<<"$security")
echo "systemd-analyze security: exposure ${exposure:-?}"
[ -n "$exposure" ] && awk -v e="$exposure" 'BEGIN { exit !(e <= 2.5) }' ||
  fail "exposure ${exposure:-unknown} is above 2.5: $(grep -E '^✗' <<<"$security")"
[ "$(value KillSignal)" = SIGTERM ] || fail "KillSignal is not SIGTERM"
[ "$(value WantedBy)" = default.target ] || fail "WantedBy is not default.target"
# Every option of the command is one the program takes: the built program
# refuses an unknown one with status 2 before it does anything.
options=$(sed 's/%I/127.0.0.1/; s#%S/halvex/%i.log#'"$work"'/probe.log#' <<<"${exec_start#* }")
# shellcheck disable=SC2086
"$build/halvex" $options --bogus-probe >/dev/null 2>"$work/probe.err"
[ $? -eq 2 ] && grep -q 'unknown option: --bogus-probe' "$work/probe.err" ||
  fail "the unit's options are not all the program's: $(cat "$work/probe.err")"
[ ! -e "$work/probe.log" ] || fail "a refused start wrote $work/probe.log"

# The command as it stands, run outside systemd by a shell, with the state
# folder where systemd would put it: it pings until SIGTERM (status 0) and
# its log, in the program's own state folder, is the user's alone.
state=$work/ran/state
mkdir -p "$state/halvex"
command=$(sed "s/%I/127.0.0.1/; s/%i/127.0.0.1/; s#%S#$state#" <<<"$exec_start")
# shellcheck disable=SC2086
(cd "$state/halvex" && umask 022 && XDG_STATE_HOME=$state XDG_DATA_HOME=$work/ran/data exec $command 2>"$work/ran.err") &
ran=$!
for _ in $(seq 100); do
  grep -q 'Last Halvex was Started' "$work/ran.err" 2>/dev/null && break
  kill -0 $ran 2>/dev/null || break
  sleep 0.1
done
if ! kill -0 $ran 2>/dev/null && grep -q 'is not successfully responding' "$work/ran.err"; then
  wait $ran
  echo "SKIP: the unit's command: no ICMP socket for this user here"
else
  sleep 1.5  # the unit's interval is one second
  kill -TERM $ran
  wait $ran
  status=$?
  [ $status -eq 0 ] || fail "the unit's command ended with status $status at SIGTERM: $(cat "$work/ran.err")"
  log=$state/halvex/127.0.0.1.log
  footer=$(grep '^Statistics:' "$log" 2>/dev/null)
  grep -qE 'Pass: +[1-9]' <<<"$footer" && grep -q ' Fail: 0 ' <<<"$footer" ||
    fail "the unit's command did not ping 127.0.0.1: ${footer:-no footer}"
  [ "$(stat -c %a "$log" 2>/dev/null)" = 600 ] || fail "the unit's log is not 0600: $(stat -c %a "$log" 2>&1)"
fi

manual=$source/docs/manual.md
for command in 'systemctl --user enable --now halvex@example.org' 'loginctl enable-linger' \
  'journalctl --user -u halvex@example.org' 'net.ipv4.ping_group_range'; do
  grep -qF "$command" "$manual" || fail "the manual (docs/manual.md) does not give: $command"
done

[ $failures -eq 0 ] || exit 1
echo "halvex@.service: verified"
