#!/usr/bin/env bash
# The user service template halvex@.service as the build writes it:
# systemd-analyze verify accepts an instance of it (and refuses a copy whose
# program is missing, so the check can fail), its command is a run without
# a window to the instance's host with the log under the state folder, it
# restarts on failure and stops with SIGTERM; the manual (docs/manual.md) gives the commands.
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

manual=$source/docs/manual.md
for command in 'systemctl --user enable --now halvex@example.org' 'loginctl enable-linger' \
  'journalctl --user -u halvex@example.org' 'net.ipv4.ping_group_range'; do
  grep -qF "$command" "$manual" || fail "the manual (docs/manual.md) does not give: $command"
done

[ $failures -eq 0 ] || exit 1
echo "halvex@.service: verified"
