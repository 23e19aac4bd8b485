#!/usr/bin/env bash
# Generates the benchmark inputs (once) and runs the stage benchmarks with 1 and 2 threads,
# then times whole runs of the binary. Usage: bench/run.sh [benchmark filter]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
bench_input 100000 b100k.csv
bench_input 1000000 b1m.csv

bench_build
export TUQ_BENCH_100K="$data/b100k.csv" TUQ_BENCH_1M="$data/b1m.csv"
filter="${1:-.}"
for threads in 1 2; do
  echo "== OMP_NUM_THREADS=$threads"
  OMP_NUM_THREADS=$threads ./build-bench/bench/tuq_bench --benchmark_filter="$filter"
done

echo "== whole runs (2 threads)"
for size in 100k 1m; do
  /usr/bin/time -f "$size: %e s wall, %M KB peak" ./build-bench/tuq_cli cluster -i "$data/b$size.csv" -c 6 \
    -o "$data/out-$size.json" --stats >/dev/null
done
