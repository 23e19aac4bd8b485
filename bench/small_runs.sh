#!/usr/bin/env bash
# Times whole runs of two builds in turns (A B A B ...) on one generated input, so that a
# comparison holds while the machine's speed drifts, and prints the medians of wall, user and
# system time and of each pair's ratio A/B, with the load average before. A run of a small input
# is mostly fixed costs: the process start, the threads, fresh memory, the output's sync.
# Usage: bench/small_runs.sh BUILD_A BUILD_B [rows (20000)] [pairs (15)]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
if [ $# -lt 2 ]; then
  echo "usage: $0 BUILD_A BUILD_B [rows] [pairs]" >&2
  exit 2
fi
a=$(realpath "$1") b=$(realpath "$2")
rows="${3:-20000}" pairs="${4:-15}"
bench_input "$rows" "b$rows.csv"
input="$data/b$rows.csv"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

load=$(cut -d' ' -f1 /proc/loadavg)
# One run of each first, not counted: the input and both binaries in the page cache.
for bin in "$a" "$b"; do "$bin" cluster -i "$input" -c 6 -o "$out/warm.json" >/dev/null 2>&1; done
for ((i = 0; i < pairs; ++i)); do
  for side in a b; do
    bin=$a
    [ "$side" = b ] && bin=$b
    # The shell's own timer: milliseconds, where /usr/bin/time gives hundredths.
    TIMEFORMAT='%3R %3U %3S'
    { time "$bin" cluster -i "$input" -c 6 -o "$out/$side.json" >/dev/null 2>&1; } \
      2>>"$out/$side.times"
  done
done
cmp -s "$out/a.json" "$out/b.json" && same="byte-identical" || same="DIFFERENT"

python3 - "$out" "$load" "$rows" "$pairs" "$same" <<'EOF'
import statistics, sys
out, load, rows, pairs, same = sys.argv[1:]
a = [list(map(float, l.split())) for l in open(f"{out}/a.times")]
b = [list(map(float, l.split())) for l in open(f"{out}/b.times")]
print(f"{rows} rows, -c 6, {pairs} pairs in turns; load average before: {load}; documents {same}")
print()
print("| | A median | B median | A/B, median of the pairs |")
print("|---|---|---|---|")
for i, name in enumerate(["wall s", "user s", "system s"]):
    ratios = [x[i] / y[i] for x, y in zip(a, b) if y[i] > 0]
    ratio = f"{statistics.median(ratios):.2f}" if ratios else "-"
    print(f"| {name} | {statistics.median(x[i] for x in a):.3f} |"
          f" {statistics.median(y[i] for y in b):.3f} | {ratio} |")
EOF
