#!/usr/bin/env bash
# Generates the benchmark inputs (once) and runs the stage benchmarks with 1 and 2 threads,
# then times whole runs of the binary. Usage: bench/run.sh [benchmark filter]
set -euo pipefail
cd "$(dirname "$0")/.."
data="${TUQ_BENCH_DIR:-/tmp/tuq-bench}"
mkdir -p "$data"
gen=bench/gen_buildings.py
[ -f "$data/b100k.csv" ] || python3 "$gen" --rows 100000 --seed 1 --out "$data/b100k.csv"
[ -f "$data/b1m.csv" ] || python3 "$gen" --rows 1000000 --seed 1 --out "$data/b1m.csv"

TUQ_BUILD_DIR=build-bench ./scripts/setup.sh -DTUQ_BUILD_BENCH=ON -DTUQ_BUILD_TESTS=OFF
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
