#!/usr/bin/env bash
# The licence, the manual page, the copyright file and the changelog: in the
# repository, and as `cmake --install` lays them out for the package.
#  - LICENSE is the GPL version 3 text that Debian ships, and the README says
#    so under its "Licence" heading;
#  - docs/halvex.1 renders without a groff or man warning and documents the
#    command line, the files, the ICMP permission and the exit statuses;
#  - share/man/man1/halvex.1.gz and share/doc/halvex/changelog.gz are the
#    sources compressed with gzip -9n (no name, no time stamp, the most
#    compression), share/doc/halvex/copyright is machine-readable (DEP-5);
#  - the changelog's release is the package's version and its signer the
#    package's Maintainer, a role address.
#   documents_test.sh <build dir> <source dir>
set -uo pipefail
build=$(cd "${1:?build directory}" && pwd)
source_dir=$(cd "${2:?source directory}" && pwd)
for tool in groff man col gzip cmp od dpkg-parsechangelog; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/install.sh)"; exit 1; }
done
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cpack_value() {  # <CPack variable>: its value in the build's CPack configuration
  sed -n "s/^set($1 \"\\(.*\\)\")\$/\\1/p" "$build/CPackConfig.cmake"
}
version=$(cpack_value CPACK_PACKAGE_VERSION)
maintainer=$(cpack_value CPACK_DEBIAN_PACKAGE_MAINTAINER)
[ -n "$version" ] || { echo "FAIL: no CPACK_PACKAGE_VERSION in $build/CPackConfig.cmake"; exit 1; }

# --- The licence.
gpl=/usr/share/common-licenses/GPL-3
if [ ! -f "$source_dir/LICENSE" ]; then
  fail "no LICENSE at the repository's root"
elif [ -f "$gpl" ]; then
  cmp -s "$source_dir/LICENSE" "$gpl" || fail "LICENSE is not the text of $gpl"
else
  head -n 3 "$source_dir/LICENSE" | grep -q 'Version 3, 29 June 2007' || fail "LICENSE is not the GPL version 3"
fi
# The line under the README's "Licence" heading (the first one that is not blank).
licence_line=$(awk '/^## Licence$/ { found = 1; next } found && NF { print; exit }' "$source_dir/README.md")
grep -qF 'GNU General Public License, version 3 or later' <<<"$licence_line" &&
  grep -qF 'GPL-3.0-or-later' <<<"$licence_line" && grep -qF LICENSE <<<"$licence_line" ||
  fail "README has no licence line under a \"## Licence\" heading (found: \"$licence_line\")"

# --- The manual page's source.
page=$source_dir/docs/halvex.1
if [ -f "$page" ]; then
  out=$(groff -man -ww -z "$page" 2>&1)
  [ $? -eq 0 ] && [ -z "$out" ] || fail "groff -ww -z docs/halvex.1: $out"
  # The check Debian's lintian runs on every manual page.
  out=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  [ $? -eq 0 ] && [ -z "$out" ] || fail "man --warnings -l docs/halvex.1: $out"
  rendered=$(LC_ALL=C MANWIDTH=80 man -l "$page" 2>&1 | col -bx)
  # The sections, in this order, at the start of their lines.
  sections=$(grep -E '^[A-Z][A-Z ]+$' <<<"$rendered" | tr '\n' '|')
  [ "$sections" = "NAME|SYNOPSIS|DESCRIPTION|OPTIONS|EXIT STATUS|ENVIRONMENT|FILES|NOTES|EXAMPLES|SEE ALSO|" ] ||
    fail "manual page sections: $sections"
  section() {  # <name>: the rendered text of one section, joined into one line
    awk -v name="$1" '/^[A-Z][A-Z ]+$/ { inside = ($0 == name); next } inside' <<<"$rendered" | tr -s ' \n' '  '
  }
  grep -qE '^ halvex - .*ICMP' <<<"$(section NAME)" || fail "NAME is not \"halvex - ...\": $(section NAME)"
  for text in "halvex --help" "halvex --version"; do
    grep -qF "$text" <<<"$(section SYNOPSIS)" || fail "SYNOPSIS lacks \"$text\""
  done
  options=$(section OPTIONS)
  for text in "--help" "--version" "Halvex $version"; do
    grep -qF -- "$text" <<<"$options" || fail "OPTIONS lacks \"$text\""
  done
  # Each exit status with the case it stands for.
  exits=$(section "EXIT STATUS")
  for pattern in ' 0 The window was closed' ' 1 No graphical session' 'xvfb-run' ' 2 An argument that Halvex does not know'; do
    grep -qF "$pattern" <<<"$exits" || fail "EXIT STATUS lacks \"$pattern\""
  done
  files=$(section FILES)
  for text in HalvexLog.txt HalvexLog1.txt lastping 'XDG_STATE_HOME/halvex/' '~/.local/state/halvex/'; do
    grep -qF "$text" <<<"$files" || fail "FILES lacks \"$text\""
  done
  notes=$(section NOTES)
  for text in 'ping socket' 'net.ipv4.ping_group_range' 'cap_net_raw' 'setcap cap_net_raw+ep /usr/libexec/halvex/halvex-icmp'; do
    grep -qF "$text" <<<"$notes" || fail "NOTES (the ICMP permission) lacks \"$text\""
  done
  # The capability belongs to the helper alone, never to the Qt program.
  ! grep -qF 'setcap cap_net_raw+ep /usr/bin' <<<"$notes" || fail "NOTES give a capability to a program in /usr/bin"
  grep -qF '/usr/libexec/halvex/halvex-icmp' <<<"$files" || fail "FILES lacks the ICMP helper"
  grep -qF 'ping(8)' <<<"$(section "SEE ALSO")" || fail "SEE ALSO lacks ping(8)"
  # The footer names the release the page belongs to.
  grep -qE "^Halvex $version +[0-9]{4}-[0-9]{2}-[0-9]{2} +HALVEX\(1\)$" <<<"$rendered" ||
    fail "the page's footer does not name Halvex $version: $(tail -n 1 <<<"$rendered")"
else
  fail "no manual page source docs/halvex.1"
fi

# --- What the install lays out.
cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: cmake --install"; exit 1; }

# A gzip file as Debian wants it: byte for byte what gzip -9n makes of the
# source; the header (RFC 1952) without a name (flag 0x08), with time 0 and
# the "most compression" mark (XFL 2).
check_gzip() {  # <installed .gz> <source>
  if [ ! -f "$1" ]; then
    fail "${1#"$prefix"/} is not installed"
    return
  fi
  local header
  header=$(od -An -tu1 -N10 "$1" | tr -s ' ' | sed 's/^ //')
  read -r id1 id2 method flags t1 t2 t3 t4 xfl _ <<<"$header"
  [ "$id1 $id2 $method" = "31 139 8" ] || fail "${1#"$prefix"/} is not gzip data"
  ((flags & 8)) && fail "${1#"$prefix"/} holds a file name (gzip without -n)"
  [ "$t1$t2$t3$t4" = 0000 ] || fail "${1#"$prefix"/} holds a time stamp (gzip without -n)"
  [ "$xfl" = 2 ] || fail "${1#"$prefix"/} is not compressed with -9 (XFL $xfl)"
  gzip -dc "$1" | cmp -s - "$2" || fail "${1#"$prefix"/} is not ${2#"$source_dir"/}"
  gzip -9n -c "$2" | cmp -s - "$1" || fail "${1#"$prefix"/} is not what gzip -9n makes of ${2#"$source_dir"/}"
}
check_gzip "$prefix/share/man/man1/halvex.1.gz" "$page"
doc=$prefix/share/doc/halvex
check_gzip "$doc/changelog.gz" "$source_dir/cmake/debian/changelog"

# The copyright file, machine-readable: its header paragraph, a Files: *
# paragraph under GPL-3+, and a stand-alone paragraph for every licence named.
copyright=$doc/copyright
if [ -f "$copyright" ]; then
  [ "$(head -n 1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "copyright does not start with the DEP-5 Format line"
  paragraph() {  # <first line>: the paragraph that starts with it
    awk -v first="$1" 'BEGIN { RS = "" } { split($0, lines, "\n"); if (lines[1] == first) print }' "$copyright"
  }
  grep -qxF 'Upstream-Name: Halvex' <<<"$(awk 'BEGIN { RS = "" } NR == 1' "$copyright")" ||
    fail "copyright's header paragraph lacks Upstream-Name: Halvex"
  all_files=$(paragraph 'Files: *')
  for line in 'Copyright: 2026 The Halvex developers' 'License: GPL-3+'; do
    grep -qxF "$line" <<<"$all_files" || fail "copyright's Files: * paragraph lacks \"$line\""
  done
  gpl_text=$(paragraph 'License: GPL-3+')
  for text in 'either version 3 of the License, or' '(at your option) any later version.' \
      '"/usr/share/common-licenses/GPL-3"'; do
    grep -qF "$text" <<<"$gpl_text" || fail "copyright's GPL-3+ paragraph lacks \"$text\""
  done
  for name in $(awk 'BEGIN { RS = "" } /^Files:/ { if (match($0, /\nLicense: [^\n]*/)) print substr($0, RSTART + 10, RLENGTH - 10) }' "$copyright"); do
    [ -n "$(paragraph "License: $name")" ] || fail "copyright names $name without its licence paragraph"
  done
  # Every line is a field, a continuation (a leading blank; " ." for an empty
  # line of text) or the empty line between paragraphs.
  stray=$(grep -nvE '^([A-Za-z][A-Za-z-]*: .+| .+|)$' "$copyright")
  [ -z "$stray" ] || fail "copyright lines that are no field of DEP-5: $stray"
  cmp -s "$copyright" "$source_dir/cmake/debian/copyright" || fail "the installed copyright is not cmake/debian/copyright"
else
  fail "share/doc/halvex/copyright is not installed"
fi

# The changelog's latest entry: this release, signed by the Maintainer.
changelog=$source_dir/cmake/debian/changelog
if parsed=$(dpkg-parsechangelog -l "$changelog" 2>&1); then
  field() { sed -n "s/^$1: //p" <<<"$parsed"; }
  [ "$(field Source)" = halvex ] || fail "changelog is for $(field Source), not halvex"
  [ "$(field Version)" = "$version" ] || fail "changelog's latest release is $(field Version), the package's $version"
  [ "$(field Maintainer)" = "$maintainer" ] ||
    fail "changelog is signed by \"$(field Maintainer)\", the package's Maintainer is \"$maintainer\""
else
  fail "dpkg-parsechangelog: $parsed"
fi
# A role address: a name and a mail address, and the name is the project's.
grep -qE '^Halvex developers <[a-z0-9.+-]+@[a-z0-9-]+(\.[a-z0-9-]+)+>$' <<<"$maintainer" ||
  fail "Maintainer \"$maintainer\" is not the project's role address"

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "licence, manual page, copyright and changelog are in place"
