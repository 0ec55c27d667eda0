#!/usr/bin/env bash
# Makes docs/halvex-graph.png, the manual's picture of the latency graph: the
# real program on a virtual display (Xvfb) pinging a host in a network
# namespace made here, two runs with a pause between them, the host's link
# down for 10 s in the first; then Ctrl+G, and the graph as it opens: on the
# host's data, the live run included. Its echo history is a fresh one in a
# temporary folder. Needs root; takes ~2 minutes.
#   bash scripts/screenshot-graph.sh
set -euo pipefail
source "$(dirname "$0")/lib/screenshot-setup.sh"
cd "$root"
out=$root/docs/halvex-graph.png
screenshot_begin Xvfb xdotool import
screenshot_build halvex
screenshot_display 1280x800
client=hvx-graph-c-$$
host=hvx-graph-h-$$

# The program's namespace and the host's, joined by one link: 10.79.1.2
# answers until the link goes down.
screenshot_namespace "$client"
screenshot_namespace "$host"
screenshot_link "$client" 10.79.1.1/24 "$host" 10.79.1.2/24
ip netns exec "$client" ping -c 1 -W 5 10.79.1.2 >/dev/null

(cd "$work" && XDG_DATA_HOME=$work/data exec ip netns exec "$client" "$root/build/halvex" \
  >/dev/null 2>&1) &
screenshot_track $!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Halvex   V' | head -n1)
xdotool windowfocus --sync "$window"
xdotool mousemove --window "$window" 336 41 click 1 key ctrl+a type --delay 40 200
xdotool mousemove --window "$window" 528 41 click 1 key ctrl+a type --delay 40 10
xdotool mousemove --window "$window" 188 10 click 1 key ctrl+a type --delay 40 10.79.1.2
xdotool key Return
sleep 25
ip -n "$host" link set v1 down
sleep 10
ip -n "$host" link set v1 up
sleep 25
xdotool key Escape
sleep 40  # Halvex not running
xdotool windowfocus --sync "$window"
xdotool key Return
sleep 30
xdotool key ctrl+g
graph=$(timeout 30 xdotool search --sync --onlyvisible --name '^Halvex graph - ' | head -n1)
xdotool windowfocus --sync "$graph"
sleep 2
mkdir -p docs
import -window "$graph" "$out"
xdotool key Escape
echo "wrote $out"
