#!/usr/bin/env bash
# Times the sweep (k = 2..10, exact silhouette) on 100,000 generated buildings, and what the HTML
# report adds to a clustering run of the same file: runs with and without --report interleaved,
# medians of 5. Prints a markdown table.
# Usage: bench/sweep_report.sh [tuq_cli binary]   (default: builds build-bench/tuq_cli)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
bench_input 100000 b100k.csv
bench_binary "${1:-}"
repeats="${TUQ_BENCH_REPEATS:-5}"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

now_us() { echo $(($(date +%s%N) / 1000)); }
# Wall time of one run of the binary, in microseconds.
timed() {
  local t0
  t0=$(now_us)
  "$bin" "$@" >/dev/null 2>&1
  echo $(($(now_us) - t0))
}
median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.3f", v[int((NR + 1) / 2)] / 1e6 }'; }

input="$data/b100k.csv"
sweep=() plain=() report=()
for ((r = 0; r < repeats; r++)); do
  sweep+=("$(timed sweep -i "$input" -o "$out/sweep.json")")
  plain+=("$(timed cluster -i "$input" -c 6 -o "$out/plain.json")")
  report+=("$(timed cluster -i "$input" -c 6 -o "$out/report.json" --report "$out/report.html")")
done
s=$(printf '%s\n' "${sweep[@]}" | median)
p=$(printf '%s\n' "${plain[@]}" | median)
w=$(printf '%s\n' "${report[@]}" | median)

echo "CPU: $(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) CPUs," \
  "$(date +%F); 100,000 rows (gen_buildings.py --seed 1), medians of $repeats interleaved runs;" \
  "load average before: $(cut -d' ' -f1 /proc/loadavg)"
echo
echo "| Run | Wall time |"
echo "|---|---|"
echo "| \`sweep\` (k = 2..10, exact silhouette) | $s s |"
echo "| \`cluster -c 6 -o out.json\` | $p s |"
echo "| the same with \`--report out.html\` | $w s ($(awk -v a="$w" -v b="$p" \
  'BEGIN { printf "%+.1f %%", (a / b - 1) * 100 }')) |"
echo
echo "Report size: $(stat -c %s "$out/report.html") bytes."
