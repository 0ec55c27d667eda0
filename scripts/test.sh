#!/usr/bin/env bash
# Builds everything and runs every test. The real-network tests need root
# (they make their own network namespaces); without it they skip and say so.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
cd build
ctest --output-on-failure --timeout 300 -j 2
