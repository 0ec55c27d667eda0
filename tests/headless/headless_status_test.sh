#!/usr/bin/env bash
# The exit statuses of a run without a window, as the numbers a script or
# systemd sees in $?, for halvex --headless and for halvex-headless itself:
#   0  the run ended by SIGTERM (127.0.0.1 answered all along);
#   1  no ICMP socket could be opened (a user where ping sockets are closed);
#   2  an option was refused: nothing is written, not even the host list;
#   3  --stop-after-error stopped the run at its first failed echo.
# 1 and 3 run inside network namespaces made here (root only; without root
# they are skipped with a message, status 77). Nothing outside them and
# loopback is ever pinged: 10.247.0.99 has a blackhole route in its namespace.
#   headless_status_test.sh <halvex> <halvex-headless>
set -uo pipefail

halvex=$(realpath "${1:?the built halvex}")
headless=$(realpath "${2:?the built halvex-headless}")
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d /tmp/hvx-status.XXXXXX)
chmod 755 "$work"  # the user without a socket reaches its folder
namespaces=()
pids=()
cleanup() {
  local pid ns
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  for ns in "${namespaces[@]}"; do ip netns del "$ns" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

# Namespaces of runs of this test that were killed before their clean-up.
if [ "$(id -u)" -eq 0 ]; then
  for stale in $(ip netns list 2>/dev/null | awk '/^hvx-status(open|shut)-[0-9]+-[0-9]+/ { print $1 }'); do
    owner=${stale#hvx-status*-}
    kill -0 "${owner%%-*}" 2>/dev/null || ip netns del "$stale" 2>/dev/null
  done
fi

make_namespace() {  # <role> <ping_group_range>: sets made_namespace
  made_namespace=hvx-status$1-$$-${#namespaces[@]}
  ip netns add "$made_namespace" || return 1
  namespaces+=("$made_namespace")
  ip -n "$made_namespace" link set lo up &&
    ip netns exec "$made_namespace" sysctl -qw "net.ipv4.ping_group_range=$2"
}

# A folder of its own for each run, with its own data and state folders, so
# that whatever a run writes is seen. run_in <folder> <command...>: the
# program's status in $status, its standard error in <folder>.err.
run_in() {
  local folder=$1
  shift
  mkdir -p "$folder/run"
  (cd "$folder/run" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u JOURNAL_STREAM \
    XDG_DATA_HOME="$folder/data" XDG_STATE_HOME="$folder/state" "$@" >"$folder.out" 2>"$folder.err")
  status=$?
}

written() {  # <folder>: every file a run left there, one a line
  (cd "$1" && find . -mindepth 1 ! -type d -printf '%P\n' | sort)
}

# --- 2: refused at once, with the reason on one line, and nothing written.
n=0
for program in "$halvex --headless" "$headless"; do
  while IFS='|' read -r arguments reason; do
    n=$((n + 1))
    folder=$work/refused-$n
    # shellcheck disable=SC2086
    run_in "$folder" $program $arguments
    [ "$status" -eq 2 ] || fail "$program $arguments: status $status, not 2"
    [ "$(cat "$folder.err")" = "halvex: $reason (see halvex --help)" ] ||
      fail "$program $arguments said: $(cat "$folder.err")"
    [ ! -s "$folder.out" ] || fail "$program $arguments printed: $(cat "$folder.out")"
    left=$(written "$folder")
    [ -z "$left" ] || fail "$program $arguments wrote: $left"
    [ ! -e "$folder/data" ] && [ ! -e "$folder/state" ] || fail "$program $arguments made its data or state folder"
  done <<'EOF'
--host example.org|--host example.org: give an IPv4 or IPv6 address, or --resolve-names to look a host name up
--host 127.0.0.1 --size 9000|--size 9000: give whole bytes from 1 to 8000
--host 127.0.0.1 --bogus|unknown option: --bogus
EOF
done

# --- 0: 127.0.0.1 pinged until SIGTERM. Inside a namespace of its own where
# one can be made; else in this one, where ping sockets may be closed.
open_namespace=
if [ "$(id -u)" -eq 0 ] && make_namespace open "0 2147483647"; then
  open_namespace=$made_namespace
fi
zero_skipped=no
n=0
for program in "$halvex --headless" "$headless"; do
  n=$((n + 1))
  folder=$work/stopped-$n
  mkdir -p "$folder/run"
  enter=()
  [ -n "$open_namespace" ] && enter=(ip netns exec "$open_namespace")
  # shellcheck disable=SC2086
  (cd "$folder/run" && exec "${enter[@]}" env XDG_DATA_HOME="$folder/data" XDG_STATE_HOME="$folder/state" \
    $program --host 127.0.0.1 --interval 5 --log "$folder/run/x.log" 2>"$folder.err") &
  pid=$!
  pids+=("$pid")
  for _ in $(seq 200); do
    grep -q 'Last Halvex was Started' "$folder.err" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! kill -0 "$pid" 2>/dev/null && [ -z "$open_namespace" ] &&
    grep -q 'is not successfully responding' "$folder.err"; then
    wait "$pid"
    echo "SKIP: status 0: no ICMP socket for this user here: $(head -n2 "$folder.err" | tail -n1)"
    zero_skipped=yes
    continue
  fi
  sleep 0.5
  kill -TERM "$pid"
  wait "$pid"
  status=$?
  [ "$status" -eq 0 ] || fail "$program to 127.0.0.1 ended with status $status at SIGTERM, not 0: $(cat "$folder.err")"
  grep -q 'Fail: 0 ' "$folder/run/x.log" || fail "$program to 127.0.0.1: no footer without failures in its log"
done

if [ "$(id -u)" -ne 0 ]; then
  [ $failures -eq 0 ] || exit 1
  [ "$zero_skipped" = yes ] && passed="2 passed" || passed="0 and 2 passed"
  echo "SKIP: statuses 1 and 3 need root (network namespaces); $passed"
  exit 77
fi

# --- 1: a normal user where ping sockets are closed to every group: no
# socket (nor a raw one) for 127.0.0.1.
make_namespace shut "1 0" || { echo "FAIL: namespace setup"; exit 1; }
shut_namespace=$made_namespace
n=0
for program in "$halvex --headless" "$headless"; do
  n=$((n + 1))
  folder=$work/nosocket-$n
  mkdir -p "$folder/run"
  chown -R nobody "$folder"
  # shellcheck disable=SC2086
  run_in "$folder" ip netns exec "$shut_namespace" setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env HOME="$folder" $program --host 127.0.0.1 --log "$folder/run/x.log"
  [ "$status" -eq 1 ] || fail "$program without a socket: status $status, not 1: $(cat "$folder.err")"
  grep -q 'is not successfully responding' "$folder.err" ||
    fail "$program without a socket did not say so: $(cat "$folder.err")"
done

# --- 3: the first echo fails (a blackhole route in a namespace) and
# --stop-after-error stops the run there.
ip -n "$open_namespace" route add blackhole 10.247.0.99/32 || { echo "FAIL: route setup"; exit 1; }
n=0
for program in "$halvex --headless" "$headless"; do
  n=$((n + 1))
  folder=$work/stopped-at-error-$n
  # shellcheck disable=SC2086
  run_in "$folder" timeout 60 ip netns exec "$open_namespace" \
    $program --host 10.247.0.99 --timeout 200 --stop-after-error --log "$folder/run/x.log"
  [ "$status" -eq 3 ] || fail "$program stopped after an error: status $status, not 3: $(cat "$folder.err")"
  grep -q 'Error # ' "$folder/run/x.log" || fail "$program stopped after an error: no error in its log"
  grep -q 'Last Halvex was Stopped at' "$folder/run/x.log" || fail "$program stopped after an error: no footer"
done

[ $failures -eq 0 ] || exit 1
echo "exit statuses 0, 1, 2 and 3: as documented"
