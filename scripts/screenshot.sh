#!/usr/bin/env bash
# Makes docs/halvex-run.png, the README's picture: the real program on a
# virtual display (Xvfb), typed into with xdotool, during a run to 127.0.0.1
# with the default settings. Its log and "lastping" go to a temporary folder.
# Then docs/halvex-dark.png and docs/halvex-about-dark.png: the main window
# during a scripted run and the About dialog under a dark palette.
#   bash scripts/screenshot.sh
set -euo pipefail
source "$(dirname "$0")/lib/screenshot-setup.sh"
cd "$root"
out=$root/docs/halvex-run.png
screenshot_begin Xvfb xdotool import
screenshot_build halvex halvex_dark_screenshots
screenshot_display 1024x768

(cd "$work" && exec "$root/build/halvex" >/dev/null 2>&1) &
halvex_pid=$!
screenshot_track "$halvex_pid"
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
