#!/usr/bin/env bash
# Makes docs/halvex-alert.png, the manual's picture of the outage alert: the
# real program on a virtual display (Xvfb) with a session bus of its own
# and the dunst notification daemon on it, pinging a host that never
# answers. The host is an address on an empty link inside a network
# namespace made here, so no echo leaves this machine. Needs root.
#   bash scripts/screenshot-alert.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=$root/docs/halvex-alert.png
for tool in Xvfb xdotool import dbus-daemon dunst; do
  command -v "$tool" >/dev/null || bash scripts/install.sh
done
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target halvex >/dev/null

work=$(mktemp -d)
ns=hvx-shot-$$
xvfb_pid=
bus_pid=
dunst_pid=
halvex_pid=
cleanup() {
  # Each step may fail (its process gone already) without skipping the rest.
  [ -z "$halvex_pid" ] || kill "$halvex_pid" 2>/dev/null || true
  [ -z "$dunst_pid" ] || kill "$dunst_pid" 2>/dev/null || true
  [ -z "$bus_pid" ] || kill "$bus_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  ip netns del "$ns" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

exec 3<>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  display=$(head -n1 "$work/display")
  [ -n "$display" ] && break
  sleep 0.1
done
exec 3>&-
export DISPLAY=:$display

# A session bus of its own on a socket file (reachable from the namespace).
cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile --print-address >"$work/bus" 2>/dev/null &
bus_pid=$!
for _ in $(seq 100); do
  [ -s "$work/bus" ] && break
  sleep 0.1
done
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")
dunst >/dev/null 2>&1 &
dunst_pid=$!

# 10.79.0.9 lies on a link with nobody at its far end: every echo to it
# goes unanswered.
ip netns add "$ns"
ip -n "$ns" link set lo up
ip -n "$ns" link add v0 type veth peer name v1
ip -n "$ns" addr add 10.79.0.1/24 dev v0
ip -n "$ns" link set v0 up
ip -n "$ns" link set v1 up

(cd "$work" && exec ip netns exec "$ns" "$root/build/halvex" >/dev/null 2>&1) &
halvex_pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Halvex   V' | head -n1)
xdotool windowfocus --sync "$window"
xdotool mousemove --window "$window" 140 192 click 1   # the alert box
xdotool mousemove --window "$window" 336 41 click 1 key ctrl+a type --delay 40 100
xdotool mousemove --window "$window" 188 10 click 1 key ctrl+a type --delay 40 10.79.0.9
xdotool key Return
sleep 5  # ten timeouts of 100 ms, then the notification
mkdir -p docs
import -window root -crop 1024x300+0+0 "$out"
xdotool key Escape
echo "wrote $out"
