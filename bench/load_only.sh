#!/usr/bin/env bash
# The load of a generated wide file alone, for builds side by side: each binary in turn, ROUNDS
# rounds, `tuq_cli cluster -i FILE -c 6 --columns nosuch` (the file is loaded, the identifier
# checks run, and the run stops at the unknown column), timed by /usr/bin/time. Prints one row a
# run with the load average before it: on a shared machine the CPU times (user + system) are the
# steadier figure, the wall time holds the waits for a core.
# Usage: bench/load_only.sh ROWS ROUNDS BINARY...   (ROWS 10000000 is bench/ten_million.sh's input)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
rows="$1"
rounds="$2"
shift 2
name="load-$rows.csv"
[ "$rows" = 10000000 ] && name=big.csv
bench_input "$rows" "$name"
input="$data/$name"
bytes=$(stat -c %s "$input")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'); $(date -u +%F);" \
  "input $((bytes / 1000000)) MB ($rows rows); OMP_NUM_THREADS=${OMP_NUM_THREADS:-all CPUs}"
echo
echo "| Binary | Load average before | Wall s | User s | System s | CPU s | Rate (wall) | Peak MiB |"
echo "|---|---|---|---|---|---|---|---|"
for ((round = 0; round < rounds; ++round)); do
  for bin in "$@"; do
    load=$(cut -d' ' -f1 /proc/loadavg)
    NO_COLOR=1 TUQ_LOG=warn /usr/bin/time -f '%e %U %S %M' -o "$out/time" "$bin" cluster \
      -i "$input" -c 6 --columns nosuch >/dev/null 2>&1 || true
    # A run that stops at the unknown column exits with 1, which time reports on a line of its own.
    read -r wall user sys peak < <(tail -n 1 "$out/time")
    awk -v b="$bin" -v l="$load" -v w="$wall" -v u="$user" -v s="$sys" -v p="$peak" \
      -v n="$bytes" 'BEGIN { printf "| %s | %s | %.2f | %.2f | %.2f | %.2f | %.0f MB/s | %.0f |\n",
        b, l, w, u, s, u + s, n / w / 1e6, p / 1024 }'
  done
done
