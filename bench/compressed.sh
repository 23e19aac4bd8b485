#!/usr/bin/env bash
# Compressed input: makes gzip (-6), zstd (-3) and zip (-6) copies of a generated long readings
# file (400 buildings, half-hourly, one year), then measures for each (1) the rate at which the
# input file hands the text to the chunked reader (tuq_read_bench: the decompression alone) and
# (2) `pivot --layout long` on 2 threads, where the decompression runs beside the parsing. Rates
# are bytes of uncompressed text a second; best of 3, inputs in the page cache. The reader's rate
# is given by wall time and by CPU time (on a shared machine the wall time also holds the waits
# for a core). Prints markdown.
# Usage: bench/compressed.sh [BIN READER]   (default: builds build-bench/tuq_cli, tuq_read_bench)
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/common.sh
if [ $# -ge 2 ]; then
  bin=$1
  reader=$2
else
  bench_build
  bin=build-bench/tuq_cli
  reader=build-bench/bench/tuq_read_bench
fi
input="$data/readings_long_400.csv"
if [ ! -f "$input" ]; then
  python3 bench/gen_readings.py --layout long --buildings 400 --seed 1 --out "$input.partial"
  mv "$input.partial" "$input"
fi
[ -f "$input.gz" ] || { gzip -6 -c "$input" >"$input.gz.partial" && mv "$input.gz.partial" "$input.gz"; }
[ -f "$input.zst" ] || zstd -q -3 -o "$input.zst" "$input"
if [ ! -f "$input.zip" ]; then
  (cd "$(dirname "$input")" && zip -q -6 "$(basename "$input").zip.partial" "$(basename "$input")")
  mv "$input.zip.partial" "$input.zip"
fi
size=$(stat -c %s "$input")
out=$(mktemp --suffix=.csv)
log=$(mktemp)
trap 'rm -f "$out" "$log"' EXIT
cat "$input" "$input.gz" "$input.zst" "$input.zip" >/dev/null  # every run reads from the page cache

echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) logical CPUs," \
  "$(date +%Y-%m-%d); text $(awk -v s="$size" 'BEGIN { printf "%.0f MB", s / 1e6 }'), best of 3;" \
  "load average before: $(cut -d' ' -f1 /proc/loadavg)"
echo
echo "| Input | File size | Into the reader (wall) | Into the reader (CPU) | Pivot, 2 threads | Pivot rate |"
echo "|---|---|---|---|---|---|"
for suffix in "" .gz .zst .zip; do
  file="$input$suffix"
  read -r _ text read_time read_cpu < <("$reader" "$file")
  [ "$text" -eq "$size" ] || { echo "$file: $text bytes of text, expected $size" >&2; exit 1; }
  best=""
  for _ in 1 2 3; do
    OMP_NUM_THREADS=2 /usr/bin/time -v "$bin" pivot -i "$file" --layout long -o "$out" \
      >/dev/null 2>"$log"
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0;
      for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }' "$log")
    if [ -z "$best" ] || awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$wall; fi
  done
  if [ -z "$suffix" ]; then cp "$out" "$out.plain"; elif ! cmp -s "$out" "$out.plain"; then
    echo "$file: the pivot differs from the plain file's" >&2
    exit 1
  fi
  awk -v n="${suffix:-plain}" -v f="$(stat -c %s "$file")" -v s="$size" -v r="$read_time" \
    -v c="$read_cpu" -v w="$best" 'BEGIN {
    printf "| %s | %.0f MB | %.0f MB/s | %.0f MB/s | %.2f s | %.0f MB/s |\n", n, f / 1e6,
      s / 1e6 / r, s / 1e6 / c, w, s / 1e6 / w }'
done
rm -f "$out.plain"
