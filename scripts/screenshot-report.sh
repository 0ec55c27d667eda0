#!/usr/bin/env bash
# Makes docs/report.png, the manual's picture of a report, and
# docs/report.txt, the text form of the same report: a small made-up week of
# history (tests/report/ReportDemo.cpp, Europe/Berlin, nothing pinged) is
# written to a database, reported as PDF and text, and page 1 of the PDF is
# turned into a picture with pdftoppm. docs/report-where.png is the page of
# three of its days: the downtime split by where the path broke, the
# outages' verdicts and the degraded spells on one page.
#   bash scripts/screenshot-report.sh
set -euo pipefail
cd "$(dirname "$0")/.."
command -v pdftoppm >/dev/null || bash scripts/install.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target halvex_report_demo >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
TZ=Europe/Berlin build/tests/report/halvex_report_demo "$work"
pdftoppm -f 1 -l 1 -r 110 -png -singlefile "$work/report.pdf" "$work/page"
pdftoppm -f 1 -l 1 -r 110 -png -singlefile "$work/report-days.pdf" "$work/days"
cp "$work/page.png" docs/report.png
cp "$work/days.png" docs/report-where.png
cp "$work/report.txt" docs/report.txt
echo "docs/report.png: page 1 of $(pdfinfo "$work/report.pdf" | sed -n 's/^Pages: *//p');" \
  "docs/report-where.png: page 1 of $(pdfinfo "$work/report-days.pdf" | sed -n 's/^Pages: *//p');" \
  "docs/report.txt"
