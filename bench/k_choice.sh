#!/usr/bin/env bash
# How often the sweep recommends the planted k: planted sets of 3, 5 and 8 load-shape groups
# (bench/gen_planted.py, 150 buildings, a year half-hourly) for two seed ranges, the tuning seeds
# 1-3 and the held-out seeds 11-13; `tuq_cli sweep --profile P` over k = 2..10 on each, for the
# shape, daily and typical-days profiles. Prints, on the tuning seeds, how often each stability
# bar would find the planted k, then on the held-out seeds the program's own recommendation beside
# the highest silhouette alone (bench/k_choice.py). Each set is about 90 MB, made once in
# $TUQ_BENCH_DIR (default /tmp/tuq-bench; about 2 minutes each to make); the 54 sweeps then take
# a few minutes.
# Usage: bench/k_choice.sh [BIN]   (default: builds build-bench/tuq_cli)
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/common.sh
bench_binary "${1:-}"
python=/usr/bin/python3
sweeps="$data/k_choice"
mkdir -p "$sweeps"
runs=()
for seed in 1 2 3 11 12 13; do
  for groups in 3 5 8; do
    readings="$data/planted_${groups}_s${seed}_b150.csv"
    if [ ! -f "$readings" ]; then
      "$python" bench/gen_planted.py --groups "$groups" --seed "$seed" --buildings 150 \
        --out "$readings.partial" --truth "$readings.truth.partial"
      mv "$readings.truth.partial" "${readings%.csv}.truth.csv"
      mv "$readings.partial" "$readings"
    fi
    for profile in shape daily typical-days; do
      out="$sweeps/${groups}_${seed}_${profile}.json"
      NO_COLOR=1 TUQ_LOG=warn "$bin" sweep -i "$readings" --layout long --profile "$profile" \
        -o "$out" >/dev/null
      runs+=(--run "$groups" "$seed" "$profile" "$out")
    done
  done
done

echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')," \
  "$(grep -m1 -o -w 'avx512f' /proc/cpuinfo || grep -m1 -o -w 'avx2' /proc/cpuinfo || echo baseline)," \
  "$(nproc) logical CPUs, $(date +%Y-%m-%d); commit $(git rev-parse --short HEAD)"
echo
"$python" bench/k_choice.py --tune 1,2,3 --report 11,12,13 "${runs[@]}"
