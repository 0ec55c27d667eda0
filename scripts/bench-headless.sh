#!/usr/bin/env bash
# The run without a window at one echo a second: CPU use, wake-ups and
# resident memory of the real program (halvex --headless --host 127.0.0.1
# --interval 100), beside the resident memory of the real window on a
# private Xvfb, idle (a floor for a window that runs). Pings only 127.0.0.1.
# Figures are printed as name=value lines, never enforced.
#
#   bash scripts/bench-headless.sh [build dir] [seconds]
#
# CPU % is the process's user + system time over the steady span (from 2 s
# after the start) as a percentage of one core; wake-ups/s are the voluntary
# context switches of all its threads over the same span.
set -euo pipefail
export LC_ALL=C
build=${1:-build}
seconds=${2:-30}
halvex=$build/halvex
[ -x "$halvex" ] || { echo "no $halvex: build the halvex target first" >&2; exit 1; }
work=$(mktemp -d /tmp/hvx-bench-headless.XXXXXX)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
wakeups() { cat /proc/"$1"/task/*/status | awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n }'; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

(cd "$work" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
  "$OLDPWD/$halvex" --headless --host 127.0.0.1 --interval 100 --no-log 2>"$work/headless.err") &
headless=$!
pids+=("$headless")
sleep 2
cpu0=$(cpu_ticks "$headless"); wake0=$(wakeups "$headless"); t0=$(date +%s.%N)
sleep "$seconds"
cpu1=$(cpu_ticks "$headless"); wake1=$(wakeups "$headless"); t1=$(date +%s.%N)
headless_rss=$(rss_kb "$headless")
kill -TERM "$headless"
wait "$headless" && status=0 || status=$?
awk -v c0="$cpu0" -v c1="$cpu1" -v w0="$wake0" -v w1="$wake1" -v t0="$t0" -v t1="$t1" -v hz="$ticks" \
  'BEGIN { span = t1 - t0;
           printf "headless_seconds=%.1f\nheadless_cpu_percent=%.3f\nheadless_wakeups_per_second=%.2f\n",
                  span, 100 * (c1 - c0) / hz / span, (w1 - w0) / span }'
echo "headless_rss_kb=$headless_rss"
echo "headless_exit_status=$status"

window_rss=
if command -v Xvfb >/dev/null; then
  exec 3<>"$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=("$!")
  for _ in $(seq 100); do display=$(head -n1 "$work/display"); [ -n "$display" ] && break; sleep 0.1; done
  exec 3>&-
  (cd "$work" && exec env -u QT_QPA_PLATFORM DISPLAY=":$display" "$OLDPWD/$halvex" 2>"$work/window.err") &
  window=$!
  pids+=("$window")
  sleep 5
  window_rss=$(rss_kb "$window")
  echo "window_idle_rss_kb=$window_rss"
  awk -v h="$headless_rss" -v w="$window_rss" 'BEGIN { printf "headless_rss_share_of_window=%.2f\n", h / w }'
fi
echo "targets: headless_cpu_percent <= 0.1, headless_wakeups_per_second <= 5, headless_rss_share_of_window <= 0.5"
