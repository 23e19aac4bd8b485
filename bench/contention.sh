#!/usr/bin/env bash
# Times the binary while one CPU-bound process (a neighbour) holds a core: 1 against 2 threads
# on a small file with many clusters and on 100,000 rows, and two small runs side by side.
# Prints a markdown table (medians of 5, runs interleaved).
# Usage: bench/contention.sh [tuq_cli binary]   (default: builds build-bench/tuq_cli)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
bench_input 200 b200.csv
bench_input 100000 b100k.csv
bench_binary "${1:-}"
repeats="${TUQ_BENCH_REPEATS:-5}"
out=$(mktemp -d)
neighbour=""
cleanup() {
  [ -n "$neighbour" ] && kill "$neighbour" 2>/dev/null
  rm -rf "$out"
}
trap cleanup EXIT

now_us() { echo $(($(date +%s%N) / 1000)); }
# Wall time of one run in microseconds; THREADS sets OMP_NUM_THREADS (empty: the default).
one_run() {
  local threads=$1 tag=$2 t0
  shift 2
  t0=$(now_us)
  if [ -n "$threads" ]; then
    OMP_NUM_THREADS=$threads "$bin" cluster "$@" -o "$out/$tag.json" >/dev/null 2>&1
  else
    "$bin" cluster "$@" -o "$out/$tag.json" >/dev/null 2>&1
  fi
  echo $(($(now_us) - t0))
}
median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.3f", v[int((NR + 1) / 2)] / 1e6 }'; }

yes >/dev/null &
neighbour=$!
sleep 0.5

declare -A times
cases=("200 rows, -c 199|-i $data/b200.csv -c 199" "100,000 rows, -c 6|-i $data/b100k.csv -c 6")
for ((r = 0; r < repeats; r++)); do
  for c in "${!cases[@]}"; do
    read -r -a args <<<"${cases[$c]#*|}"
    for threads in 1 2; do
      times[$c,$threads]+="$(one_run "$threads" "c$c-$threads" "${args[@]}") "
    done
  done
  # Two 200-row runs at once, default thread count; the slower one counts.
  a=$(mktemp -p "$out") b=$(mktemp -p "$out")
  one_run "" pa -i "$data/b200.csv" -c 6 >"$a" &
  pa=$!
  one_run "" pb -i "$data/b200.csv" -c 6 >"$b" &
  wait "$pa" $!
  times[pair]+="$(sort -n "$a" "$b" | tail -1) "
done
alone=""
for ((r = 0; r < repeats; r++)); do alone+="$(one_run "" alone -i "$data/b200.csv" -c 6) "; done

cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')
echo "CPU: $cpu, $(nproc) logical CPUs, $(date +%F); neighbour: \`yes >/dev/null\`;" \
  "median of $repeats; OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-unset}"
echo
echo "| Run (neighbour running) | 1 thread | 2 threads | 2 / 1 |"
echo "|---|---|---|---|"
for c in "${!cases[@]}"; do
  one=$(tr ' ' '\n' <<<"${times[$c,1]}" | grep . | median)
  two=$(tr ' ' '\n' <<<"${times[$c,2]}" | grep . | median)
  echo "| ${cases[$c]%%|*} | $one s | $two s | $(awk -v a="$one" -v b="$two" 'BEGIN { printf "×%.2f", b / a }') |"
done
echo
echo "| 200 rows, -c 6, neighbour running | two runs at once: the slower | one run |"
echo "|---|---|---|"
echo "| default threads | $(tr ' ' '\n' <<<"${times[pair]}" | grep . | median) s |" \
  "$(tr ' ' '\n' <<<"$alone" | grep . | median) s |"
