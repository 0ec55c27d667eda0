#!/usr/bin/env bash
# Makes docs/halvex-graph-degraded.png and docs/halvex-graph-verdict.png, the
# pictures of degraded spells and of an outage's verdict in the graph
# window: an evening built in memory (a loss spell, a slow spell, an outage
# in the provider's network), drawn by the real graph window on Qt's
# offscreen platform with the pointer on a band and its tooltip showing. No
# packet is sent and no root is needed. With "dark", the same under a dark
# palette into the temporary folder given after it, for a look.
#   bash scripts/screenshot-graph-spells.sh
#   bash scripts/screenshot-graph-spells.sh dark /tmp/pictures
set -euo pipefail
source "$(dirname "$0")/lib/screenshot-setup.sh"
cd "$root"
screenshot_build halvex_graph_screenshots
# A screen as wide as a desktop's: Qt wraps a tooltip wider than its screen.
cat >"$work/screen.json" <<'JSON'
{"screens": [{"name": "Wide", "x": 0, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "dpr": 1}]}
JSON
if [ "${1:-}" = dark ]; then
  mkdir -p "$2"
  QT_QPA_PLATFORM=offscreen:configfile=$work/screen.json build/tests/halvex_graph_screenshots "$2" dark >/dev/null
  echo "wrote $2/halvex-graph-degraded-dark.png and $2/halvex-graph-verdict-dark.png"
  exit 0
fi
mkdir -p docs
QT_QPA_PLATFORM=offscreen:configfile=$work/screen.json build/tests/halvex_graph_screenshots docs >/dev/null
echo "wrote $root/docs/halvex-graph-degraded.png and $root/docs/halvex-graph-verdict.png"
