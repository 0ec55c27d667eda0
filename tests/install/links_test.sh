#!/usr/bin/env bash
# The links between the README and the pages in docs/: every relative link
# and picture in README.md and docs/*.md names a file that exists, and a
# link with a #fragment names a heading of its page, as GitHub makes a
# heading's anchor (lower case, punctuation dropped, each space a "-", a
# repeated heading's anchor numbered "-1", "-2" ...). Addresses with a
# scheme (https:, mailto:) are not followed: the test needs no network.
#   links_test.sh <source dir>
set -uo pipefail
source_dir=$(cd "${1:?source directory}" && pwd)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A page's text without its fenced code blocks and code spans, one paragraph
# a line, so a link whose text runs across a line break is still one link.
# The backquotes in it are Markdown's, not the shell's.
# shellcheck disable=SC2016
prose() {
  awk '/^ *```/ { fenced = !fenced; print ""; next } !fenced' "$1" |
    sed 's/`[^`]*`//g' | awk 'BEGIN { RS = "" } { gsub(/\n/, " "); print }'
}

# The anchors of a page's headings (outside fenced code), one a line.
anchors() {
  awk '/^ *```/ { fenced = !fenced; next }
       !fenced && /^#+ / {
         text = $0
         sub(/^#+ +/, "", text); sub(/ +#* *$/, "", text)
         text = tolower(text)
         gsub(/[^a-z0-9 _-]/, "", text)
         gsub(/ /, "-", text)
         anchor = (seen[text] ? text "-" seen[text] : text)
         seen[text]++
         print anchor
       }' "$1"
}

pages=("$source_dir/README.md" "$source_dir"/docs/*.md)
checked=0
for page in "${pages[@]}"; do
  [ -f "$page" ] || { fail "no ${page#"$source_dir"/}"; continue; }
  name=${page#"$source_dir"/}
  folder=$(dirname "$page")
  while IFS= read -r target; do
    case $target in
      *://* | mailto:*) continue ;;
    esac
    checked=$((checked + 1))
    file=${target%%#*}
    fragment=
    [[ $target == *#* ]] && fragment=${target#*#}
    if [ -z "$file" ]; then
      resolved=$page
    else
      resolved=$folder/$file
      if [ ! -e "$resolved" ]; then
        fail "$name links to $target: there is no ${resolved#"$source_dir"/}"
        continue
      fi
    fi
    if [ -n "$fragment" ]; then
      if [[ $resolved != *.md ]]; then
        fail "$name links to $target: a fragment of a page that is not Markdown"
      elif ! anchors "$resolved" | grep -qxF -- "$fragment"; then
        fail "$name links to $target: ${resolved#"$source_dir"/} has no heading with the anchor #$fragment"
      fi
    fi
  done < <(prose "$page" | grep -oE '\]\([^) ]+\)' | sed 's/^](//; s/)$//')
done

# The front page stays a front page, and names each page of docs/.
lines=$(wc -l <"$source_dir/README.md")
[ "$lines" -le 300 ] || fail "README.md has $lines lines, more than 300"
for page in "$source_dir"/docs/*.md; do
  grep -qF "](docs/$(basename "$page"))" "$source_dir/README.md" ||
    fail "README.md does not link to docs/$(basename "$page")"
done
[ "$checked" -gt 0 ] || fail "no links found at all"

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "$checked links in ${#pages[@]} pages lead to files and headings that exist"
