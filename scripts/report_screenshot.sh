#!/usr/bin/env bash
# Renders the report of the 2019 campus file (shape profile, four clusters) and takes the
# screenshot shown in the README with headless Chromium: docs/report-2019.png.
# Usage: scripts/report_screenshot.sh [campus CSV]
set -euo pipefail
cd "$(dirname "$0")/.."
input="${1:-../shared/data/real/cambridge_estates_electricity_2019.csv}"
TUQ_EXTRA_PACKAGES="chromium" ./scripts/setup.sh
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
TUQ_LOG= ./build/tuq_cli cluster -i "$input" --profile shape -c 4 -o "$work/result.json" \
  --report "$work/report.html"
mkdir -p docs
# The flags keep Chromium off the network and away from any profile of the user's.
chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --user-data-dir="$work/profile" --hide-scrollbars --window-size=1200,1500 \
  --screenshot="$PWD/docs/report-2019.png" "file://$work/report.html" 2>/dev/null
echo "docs/report-2019.png"
