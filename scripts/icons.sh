#!/usr/bin/env bash
# Renders the application icon's PNG sizes from its SVG into
# resources/desktop/icons/<size>/. The PNGs are kept in git so that building
# needs no SVG renderer; run this after changing the SVG.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v rsvg-convert >/dev/null || bash scripts/install.sh
id=io.github.halvex.halvex
svg=resources/desktop/$id.svg
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "resources/desktop/icons/$size"
  rsvg-convert -w "$size" -h "$size" "$svg" -o "resources/desktop/icons/$size/$id.png"
done
