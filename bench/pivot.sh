#!/usr/bin/env bash
# Pivots a generated long readings file of more than 1 GB (1600 buildings, half-hourly, one
# year) into months on 1 and 2 threads and prints the rate and the peak memory as a markdown
# table. Usage: bench/pivot.sh [BIN]   (default: builds build-bench/tuq_cli)
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/common.sh
bench_binary "${1:-}"
input="$data/readings_long_1600.csv"
if [ ! -f "$input" ]; then
  python3 bench/gen_readings.py --layout long --buildings 1600 --seed 1 --out "$input.partial"
  mv "$input.partial" "$input"
fi
size=$(stat -c %s "$input")
out=$(mktemp --suffix=.csv)
log=$(mktemp)
trap 'rm -f "$out" "$log"' EXIT
cat "$input" >/dev/null  # every run reads from the page cache

echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) logical CPUs," \
  "$(date +%Y-%m-%d); input $(awk -v s="$size" 'BEGIN { printf "%.0f MB", s / 1e6 }')," \
  "best of 3; load average before: $(cut -d' ' -f1 /proc/loadavg)"
echo
echo "| Threads | Time | Rate | Peak memory |"
echo "|---|---|---|---|"
for threads in 1 2; do
  best=""
  peak=""
  for _ in 1 2 3; do
    OMP_NUM_THREADS=$threads /usr/bin/time -v "$bin" pivot -i "$input" --layout long -o "$out" \
      >/dev/null 2>"$log"
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0;
      for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }' "$log")
    rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$log")
    if [ -z "$best" ] || awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$wall
    fi
    if [ -z "$peak" ] || [ "$rss" -gt "$peak" ]; then peak=$rss; fi
  done
  awk -v t="$threads" -v w="$best" -v s="$size" -v r="$peak" 'BEGIN {
    printf "| %d | %.2f s | %.0f MB/s | %.0f MB |\n", t, w, s / 1e6 / w, r / 1024 }'
done
