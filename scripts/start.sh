#!/usr/bin/env bash
# Builds Halvex (incrementally) and starts it in the current desktop session.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<'MSG'
Halvex is a desktop program and needs a desktop session (no DISPLAY is set).
Start it from a terminal inside your desktop, or on a machine without one under
a virtual display:
    xvfb-run -a -s "-screen 0 1024x768x24" build/halvex
MSG
  exit 1
fi
exec build/halvex
