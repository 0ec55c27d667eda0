#!/usr/bin/env bash
# Every include between the rooms of src/ runs downward: a room includes only
# rooms on a lower floor (and report the graph's drawing, on its own floor).
# A new room must be given its floor here, or this test fails.
set -euo pipefail
src="${1:?usage: rooms_test.sh SOURCE_DIR}/src"

floor_of() {
  case "$1" in
    platform|widgets) echo 0 ;;
    echo|log|hosts|about) echo 1 ;;
    run) echo 2 ;;
    store|path) echo 3 ;;
    graph|report) echo 4 ;;
    window|headless) echo 5 ;;
    *) echo "" ;;
  esac
}
# Includes between rooms of one floor that are part of the design.
allowed_sideways() {
  [[ "$1 $2" == "report graph" ]]
}

bad=0
while IFS= read -r -d '' file; do
  rel="${file#"$src"/}"
  case "$rel" in
    */*) room="${rel%%/*}" ;;
    *) continue ;;  # main.cpp, headless_main.cpp: the programs, above every room
  esac
  from=$(floor_of "$room")
  if [[ -z "$from" ]]; then
    echo "src/$rel: room '$room' has no floor in $0"; bad=1; continue
  fi
  while IFS= read -r target; do
    to=$(floor_of "$target")
    [[ -z "$to" ]] && continue  # not a room of ours (a generated ui_ header, Qt)
    [[ "$target" == "$room" ]] && continue
    if ((to > from)) || { ((to == from)) && ! allowed_sideways "$room" "$target"; }; then
      echo "src/$rel: includes $target/, which is not below $room/"; bad=1
    fi
  done < <(sed -n 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z_]*\)/.*|\1|p' "$file")
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)

if ((bad)); then
  echo "FAIL: an include runs upward"; exit 1
fi
echo "every include runs downward"
