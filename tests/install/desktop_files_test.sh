#!/usr/bin/env bash
# `cmake --install` of the build into a temporary prefix lays out a desktop
# program: the binary, a desktop entry, the icon in the hicolor theme at its
# usual sizes and AppStream metainfo, and the two files pass the validators
# that software centres and menus use.
#   desktop_files_test.sh <build dir>
set -uo pipefail
build=${1:?build directory}
id=io.github.halvex.halvex
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: cmake --install"; exit 1; }

[ -x "$prefix/bin/halvex" ] || fail "bin/halvex is missing or not executable"
desktop=$prefix/share/applications/$id.desktop
metainfo=$prefix/share/metainfo/$id.metainfo.xml
[ -f "$desktop" ] || fail "no desktop entry at share/applications/$id.desktop"
[ -f "$metainfo" ] || fail "no metainfo at share/metainfo/$id.metainfo.xml"

if [ -f "$desktop" ]; then
  out=$(desktop-file-validate "$desktop" 2>&1)
  { [ $? -eq 0 ] && [ -z "$out" ]; } || fail "desktop-file-validate: $out"
  # The keys a menu needs, with the values the menu must see.
  for line in "Type=Application" "Name=Halvex" "Exec=halvex" "Icon=$id" \
      "Categories=Network;Monitor;" "Terminal=false"; do
    grep -qxF "$line" "$desktop" || fail "desktop entry lacks the line $line"
  done
  grep -q '^Comment=..*' "$desktop" || fail "desktop entry has no Comment"
fi
if [ -f "$metainfo" ]; then
  # --strict fails on warnings and hints too; --no-net: never reach out.
  out=$(appstreamcli validate --no-net --strict "$metainfo" 2>&1) ||
    fail "appstreamcli validate: $out"
  # --pedantic shows the pedantic hints too, which never fail the run: none
  # may be printed (a line "P: <id>:<line>: <tag>", like E:, W: and I:).
  out=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1)
  status=$?
  { [ $status -eq 0 ] && ! grep -qE '^[EWIP]: ' <<<"$out"; } ||
    fail "appstreamcli validate --pedantic: $out"
  grep -qxF '  <project_license>GPL-3.0-or-later</project_license>' "$metainfo" ||
    fail "metainfo does not name the project licence GPL-3.0-or-later"
  grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "metainfo does not launch $id.desktop"
fi

# Every PNG is the size its folder names (width and height from the IHDR chunk).
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'; }
for size in 16 22 24 32 48 64 128 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
  if [ ! -f "$png" ]; then
    fail "no ${size}x${size} icon"
  elif [ "$(png_size "$png")" != "${size}x${size}" ]; then
    fail "${size}x${size} icon is $(png_size "$png")"
  fi
done
grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/$id.svg" 2>/dev/null || fail "no scalable icon"

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "installed layout, desktop entry and metainfo are valid"
