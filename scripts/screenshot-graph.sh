#!/usr/bin/env bash
# Makes docs/halvex-graph.png, the manual's picture of the latency graph: the
# real program on a virtual display (Xvfb) pinging a host in a network
# namespace made here, two runs with a pause between them, the host's link
# down for 10 s in the first; then Ctrl+G and the 10-minute view. Its echo
# history is a fresh one in a temporary folder. Needs root; takes ~2 minutes.
#   bash scripts/screenshot-graph.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=$root/docs/halvex-graph.png
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || bash scripts/install.sh
done
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target halvex >/dev/null

work=$(mktemp -d)
client=hvx-graph-c-$$
host=hvx-graph-h-$$
xvfb_pid=
halvex_pid=
cleanup() {
  # Each step may fail (its process gone already) without skipping the rest.
  [ -z "$halvex_pid" ] || kill "$halvex_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  ip netns del "$client" 2>/dev/null || true
  ip netns del "$host" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

exec 3<>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  display=$(head -n1 "$work/display")
  [ -n "$display" ] && break
  sleep 0.1
done
exec 3>&-
export DISPLAY=:$display

# The program's namespace and the host's, joined by one link: 10.79.1.2
# answers until the link goes down.
ip netns add "$client"
ip netns add "$host"
ip -n "$client" link set lo up
ip -n "$host" link set lo up
ip -n "$client" link add v0 type veth peer name v1 netns "$host"
ip -n "$client" addr add 10.79.1.1/24 dev v0
ip -n "$host" addr add 10.79.1.2/24 dev v1
ip -n "$client" link set v0 up
ip -n "$host" link set v1 up
ip netns exec "$client" ping -c 1 -W 5 10.79.1.2 >/dev/null

(cd "$work" && XDG_DATA_HOME=$work/data exec ip netns exec "$client" "$root/build/halvex" \
  >/dev/null 2>&1) &
halvex_pid=$!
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
# The first preset, "10 minutes", at the toolbar's left end.
xdotool mousemove --window "$graph" 50 22 click 1
sleep 2
mkdir -p docs
import -window "$graph" "$out"
xdotool key Escape
echo "wrote $out"
