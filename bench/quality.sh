#!/usr/bin/env bash
# How right the groups are: on three planted sets of readings (3, 5 and 8 load-shape groups, 300
# buildings, a year half-hourly, fixed seeds; bench/gen_planted.py), the adjusted Rand index of
# `tuq_cli cluster` at the planted k for each profile, beside scikit-learn K-means on the same
# features built in Python (bench/quality.py). Prints a markdown table; about 2 minutes on 2 vCPUs
# once the sets are made (each about 180 MB, made once in $TUQ_BENCH_DIR, default /tmp/tuq-bench).
# Usage: bench/quality.sh [BIN] [PROFILES]   (default: builds build-bench/tuq_cli; every profile)
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/common.sh
bench_binary "${1:-}"
# Debian's numpy, pandas and scikit-learn are importable by Debian's interpreter; another python3
# first on PATH may not see them.
python=/usr/bin/python3
sets=()
for groups in 3 5 8; do
  readings="$data/planted_${groups}.csv"
  truth="$data/planted_${groups}.truth.csv"
  if [ ! -f "$readings" ] || [ ! -f "$truth" ]; then
    "$python" bench/gen_planted.py --groups "$groups" --seed "$groups" \
      --out "$readings.partial" --truth "$truth.partial"
    mv "$truth.partial" "$truth"
    mv "$readings.partial" "$readings"
  fi
  sets+=(--set "$groups" "$readings" "$truth")
done

echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')," \
  "$(grep -m1 -o -w 'avx512f' /proc/cpuinfo || grep -m1 -o -w 'avx2' /proc/cpuinfo || echo baseline)," \
  "$(nproc) logical CPUs, $(date +%Y-%m-%d); commit $(git rev-parse --short HEAD);" \
  "scikit-learn $("$python" -c 'import sklearn; print(sklearn.__version__)')"
echo
"$python" bench/quality.py --tuq "$bin" "${sets[@]}" ${2:+--profiles "$2"}
