#!/usr/bin/env bash
# Installs every Debian package Halvex needs to build, run, test and benchmark.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
packages=(
  cmake g++ make
  clang-14 libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  # The echo history: SQLite's C library, and its shell to look into the file.
  libsqlite3-dev sqlite3
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils xdotool imagemagick
  iproute2 iputils-ping procps
  # IPv6 tests reject echoes with ip6tables inside their own namespaces.
  iptables
  locales fonts-liberation
  # Japanese glyphs, so a value under ja_JP is measured and shown as drawn.
  fonts-vlgothic
  # Desktop install and the Debian package: validators, dpkg-shlibdeps,
  # getcap, and the SVG renderer of scripts/icons.sh.
  desktop-file-utils appstream dpkg-dev libcap2-bin librsvg2-bin
  # The echo history's database; the report tests read PDFs back and
  # scripts/screenshot-report.sh turns one into a picture (poppler-utils).
  libsqlite3-dev poppler-utils
  # Debian's package checks, the manual page's renderer and col.
  lintian groff-base man-db bsdextrautils
  # Desktop notification tests: a private session bus per test; the
  # notification daemon of scripts/screenshot-alert.sh.
  dbus-daemon dunst
  # Window looks the contrast tests measure: the Adwaita-Dark style, GTK's theme.
  adwaita-qt6 qt6-gtk-platformtheme
  # The headless run's Prometheus metrics: the HTTP server library; the
  # metrics tests check with promtool and scrape with a real Prometheus.
  libmicrohttpd-dev prometheus
  # Where an outage's path broke: routes, links and addresses over rtnetlink.
  libnl-route-3-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Tests also run under a decimal-comma locale and an English one.
for loc in de_DE.UTF-8 en_US.UTF-8; do
  if ! locale -a 2>/dev/null | grep -qi "^${loc%%.*}.utf-\?8$"; then
    sed -i "s/^# *${loc} UTF-8/${loc} UTF-8/" /etc/locale.gen
    grep -q "^${loc} UTF-8" /etc/locale.gen || echo "${loc} UTF-8" >> /etc/locale.gen
    locale-gen >/dev/null
  fi
done
