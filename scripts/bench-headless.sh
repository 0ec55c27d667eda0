#!/usr/bin/env bash
# The run without a window at one echo a second: CPU use, wake-ups and
# resident memory of the real program (halvex --headless --host 127.0.0.1
# --interval 100), beside the resident memory of the real window on a
# private Xvfb, idle (a floor for a window that runs). Over the same span a
# second run serves --metrics on a loopback port and is scraped every
# second (curl, like Prometheus with scrape_interval 1s): its CPU and
# resident memory against the first's are the metrics' cost. Pings only
# 127.0.0.1. Figures are printed as name=value lines, never enforced.
#
#   bash scripts/bench-headless.sh [build dir] [seconds]
#
# CPU % is the time all the process's threads ran (their schedstat, in
# nanoseconds: clock ticks of 10 ms would be 0.033 % of a 30 s span) over
# the steady span (from 2 s after the start), as a percentage of one core;
# wake-ups/s are the voluntary context switches of all its threads over the
# same span.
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

cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ n += $1 } END { printf "%.0f\n", n }'; }
wakeups() { cat /proc/"$1"/task/*/status | awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n }'; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

# Each run in a folder of its own, its echo history there too (not in the
# home of whoever runs the bench).
mkdir -p "$work/plain" "$work/metrics"
(cd "$work/plain" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
  XDG_DATA_HOME="$work/plain" XDG_STATE_HOME="$work/plain" \
  "$OLDPWD/$halvex" --headless --host 127.0.0.1 --interval 100 --no-log \
  2>"$work/headless.err") &
headless=$!
pids+=("$headless")
(cd "$work/metrics" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
  XDG_DATA_HOME="$work/metrics" XDG_STATE_HOME="$work/metrics" \
  "$OLDPWD/$halvex" --headless --host 127.0.0.1 --interval 100 --no-log \
  --metrics 127.0.0.1:0 2>"$work/metrics.err") &
served=$!
pids+=("$served")
url=
for _ in $(seq 100); do
  url=$(grep -o 'http://127\.0\.0\.1:[0-9]*/metrics' "$work/metrics.err" || true)
  [ -n "$url" ] && break
  sleep 0.1
done
[ -n "$url" ] || { echo "the metrics run did not start: $(cat "$work/metrics.err")" >&2; exit 1; }
# Prometheus with scrape_interval 1s.
(while :; do curl -s -o /dev/null -H 'Accept: application/openmetrics-text' "$url" || true; sleep 1; done) &
pids+=("$!")
sleep 2
cpu0=$(cpu_ns "$headless"); wake0=$(wakeups "$headless")
mcpu0=$(cpu_ns "$served"); mwake0=$(wakeups "$served"); t0=$(date +%s.%N)
sleep "$seconds"
cpu1=$(cpu_ns "$headless"); wake1=$(wakeups "$headless")
mcpu1=$(cpu_ns "$served"); mwake1=$(wakeups "$served"); t1=$(date +%s.%N)
headless_rss=$(rss_kb "$headless")
metrics_rss=$(rss_kb "$served")
# What libmicrohttpd and the libraries it alone brings (GnuTLS and its
# own) hold resident in the run without --metrics: every run loads them.
mhd=$(awk '$6 ~ /libmicrohttpd/ { print $6; exit }' "/proc/$headless/maps")
http_libs_rss=0
if [ -n "$mhd" ]; then
  libs=$(ldd "$mhd" | awk '$3 ~ /^\// { print $3 }' | xargs -r readlink -f | grep -v -e '/libc\.so' -e '/ld-linux' || true)
  http_libs_rss=$(awk -v libs="$(readlink -f "$mhd") $libs" '
    BEGIN { n = split(libs, list, " "); for (i = 1; i <= n; i++) wanted[list[i]] = 1 }
    /^[0-9a-f]+-[0-9a-f]+ / { name = $6 }
    /^Rss:/ { if (name in wanted) total += $2 }
    END { print total + 0 }' "/proc/$headless/smaps")
fi
scraped=$(curl -s "$url" | awk '/^halvex_echoes_sent_total/ { print $2 }')
kill -TERM "$headless" "$served"
wait "$headless" && status=0 || status=$?
wait "$served" && mstatus=0 || mstatus=$?
awk -v c0="$cpu0" -v c1="$cpu1" -v w0="$wake0" -v w1="$wake1" -v t0="$t0" -v t1="$t1" \
    -v m0="$mcpu0" -v m1="$mcpu1" -v mw0="$mwake0" -v mw1="$mwake1" \
  'BEGIN { span = t1 - t0;
           plain = 100 * (c1 - c0) / 1e9 / span; served = 100 * (m1 - m0) / 1e9 / span;
           printf "headless_seconds=%.1f\nheadless_cpu_percent=%.3f\nheadless_wakeups_per_second=%.2f\n",
                  span, plain, (w1 - w0) / span;
           printf "metrics_cpu_percent=%.3f\nmetrics_wakeups_per_second=%.2f\nmetrics_cpu_percent_more=%.3f\n",
                  served, (mw1 - mw0) / span, served - plain }'
echo "headless_rss_kb=$headless_rss"
echo "metrics_rss_kb=$metrics_rss"
echo "metrics_rss_kb_more=$((metrics_rss - headless_rss))"
echo "metrics_echoes_sent=$scraped"
echo "http_libraries_rss_kb=$http_libs_rss"
echo "headless_exit_status=$status"
echo "metrics_exit_status=$mstatus"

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
echo "targets: headless_cpu_percent <= 0.1, headless_wakeups_per_second <= 5, headless_rss_share_of_window <= 0.5,"
echo "         metrics_cpu_percent_more <= 0.1, metrics_rss_kb_more <= 2048"
