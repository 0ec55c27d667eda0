#!/usr/bin/env bash
# Makes docs/halvex-alert.png, the manual's picture of the outage alert: the
# real program on a virtual display (Xvfb) with a session bus of its own
# and the dunst notification daemon on it, pinging a host that never
# answers. The host is an address on an empty link inside a network
# namespace made here, so no echo leaves this machine. Needs root.
#   bash scripts/screenshot-alert.sh
set -euo pipefail
source "$(dirname "$0")/lib/screenshot-setup.sh"
cd "$root"
out=$root/docs/halvex-alert.png
screenshot_begin Xvfb xdotool import dbus-daemon dunst
screenshot_build halvex
screenshot_display 1024x768
ns=hvx-shot-$$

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
screenshot_track $!
for _ in $(seq 100); do
  [ -s "$work/bus" ] && break
  sleep 0.1
done
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")
dunst >/dev/null 2>&1 &
screenshot_track $!

# 10.79.0.9 lies on a link with nobody at its far end: every echo to it
# goes unanswered.
screenshot_namespace "$ns"
screenshot_link "$ns" 10.79.0.1/24

(cd "$work" && exec ip netns exec "$ns" "$root/build/halvex" >/dev/null 2>&1) &
screenshot_track $!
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
