#!/usr/bin/env bash
# Every figure of a machine kind's table in bench/RESULTS.md in one run on this machine: its
# limits, the stages against them (the exact silhouette, a K-means iteration against a pass),
# ten million rows (load to K-means, loading rate, peak memory) and the scikit-learn comparison.
# About 8 minutes on 2 vCPUs; other work on the machine lowers every figure, so run it idle.
# Usage: bench/machine_table.sh > table.md
set -euo pipefail
cd "$(dirname "$0")/.."
cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')
family=$(grep -m1 'cpu family' /proc/cpuinfo | cut -d: -f2 | tr -d ' ')
model=$(grep -m1 '^model\s*:' /proc/cpuinfo | cut -d: -f2 | tr -d ' ')
widest=$(grep -m1 -o -w 'avx512f' /proc/cpuinfo || grep -m1 -o -w 'avx2' /proc/cpuinfo || echo none)
echo "# $cpu, family $family, model $model, widest vector set: $widest, $(nproc) vCPUs"
echo
echo "Commit $(git rev-parse --short HEAD), $(date -u +%F), load average before the run:" \
  "$(cut -d' ' -f1-3 /proc/loadavg)"
for script in bench/limits.sh bench/stages.sh bench/ten_million.sh bench/peers/run.sh; do
  echo
  echo "## $script"
  echo
  "./$script"
done
