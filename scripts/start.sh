#!/usr/bin/env bash
# Builds the program alone (incrementally; no tests, no benchmarks) into
# build-app/, apart from the test build in build/, and starts it in the
# current desktop session. Halvex runs in the folder this script was started
# from, so its log and "lastping" land where the user is, not in the checkout.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cmake -S "$root" -B "$root/build-app" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHALVEX_BUILD_TESTS=OFF -DHALVEX_BUILD_BENCH=OFF
cmake --build "$root/build-app" -j "$(nproc)" --target halvex
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<MSG
Halvex is a desktop program and needs a desktop session (no DISPLAY is set).
Start it from a terminal inside your desktop, or on a machine without one under
a virtual display:
    xvfb-run -a -s "-screen 0 1024x768x24" $root/build-app/halvex
MSG
  exit 1
fi
exec "$root/build-app/halvex" "$@"
