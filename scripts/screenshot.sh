#!/usr/bin/env bash
# Makes docs/halvex-run.png, the README's picture: the real program on a
# virtual display (Xvfb), typed into with xdotool, during a run to 127.0.0.1
# with the default settings. Its log and "lastping" go to a temporary folder.
# Then docs/halvex-dark.png and docs/halvex-about-dark.png: the main window
# during a scripted run and the About dialog under a dark palette.
#   bash scripts/screenshot.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=$root/docs/halvex-run.png
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || bash scripts/install.sh
done
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target halvex halvex_dark_screenshots >/dev/null

work=$(mktemp -d)
xvfb_pid=
halvex_pid=
cleanup() {
  # A program already gone must not stop the cleanup (errexit is on).
  [ -z "$halvex_pid" ] || kill "$halvex_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

exec 3<>"$work/display"
# -noreset: a client that connects while the server resets after its last
# client left is turned away.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  display=$(head -n1 "$work/display")
  [ -n "$display" ] && break
  sleep 0.1
done
exec 3>&-
export DISPLAY=:$display

(cd "$work" && exec "$root/build/halvex" >/dev/null 2>&1) &
halvex_pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$halvex_pid" --name '^Halvex   V' | head -n1)
xdotool windowfocus --sync "$window"
xdotool type --delay 40 127.0.0.1
xdotool key Return
sleep 4  # a few statistics ticks, so the bit rate shows
mkdir -p docs
import -window "$window" "$out"
xdotool key Escape
echo "wrote $out"
build/tests/halvex_dark_screenshots docs >/dev/null 2>&1
echo "wrote $root/docs/halvex-dark.png and $root/docs/halvex-about-dark.png"
