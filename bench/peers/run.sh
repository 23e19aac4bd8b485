#!/usr/bin/env bash
# Times tuq_cli and the same pipeline in scikit-learn (sklearn_pipeline.py) on the same generated
# inputs, as whole processes, and prints a markdown table of wall times and peak memory.
# Usage: bench/peers/run.sh [--million]   (--million adds 1,000,000 rows: slow)
set -euo pipefail
cd "$(dirname "$0")/../.."

sizes=(20000 100000)
case "${1:-}" in
  "") ;;
  --million) sizes+=(1000000) ;;
  *) echo "usage: $0 [--million]" >&2; exit 2 ;;
esac

# scikit-learn from Debian, with OpenBLAS: the reference BLAS numpy would otherwise load is many
# times slower and would make the peer look worse than it is.
packages=(python3-sklearn libopenblas0-pthread time)
./scripts/install_packages.sh "${packages[@]}"
# Debian's packages are importable by Debian's interpreter; another python3 first on PATH
# (pyenv, a virtualenv) would not see them.
python=/usr/bin/python3

source bench/common.sh
bench_build
ours=./build-bench/tuq_cli

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# File names shared with bench/run.sh (b100k.csv, b1m.csv), so the inputs are generated once.
label() {
  case "$1" in 20000) echo 20k ;; 100000) echo 100k ;; 1000000) echo 1m ;; *) echo "$1" ;; esac
}

# measure NAME CMD...: runs CMD (output to $work/NAME.out/.err) and sets secs and peak_kb: the
# median wall time of 3 runs and the largest peak; a first run over 30 s is not repeated.
measure() {
  local name=$1 times=() s kb
  shift
  peak_kb=0
  for run in 1 2 3; do
    if ! /usr/bin/time -f "%e %M" -o "$work/time" "$@" >"$work/$name.out" 2>"$work/$name.err"; then
      echo "failed: $*" >&2
      tail -n 20 "$work/$name.err" >&2
      exit 1
    fi
    read -r s kb <"$work/time"
    times+=("$s")
    if ((kb > peak_kb)); then peak_kb=$kb; fi
    if ((run == 1)) && awk -v s="$s" 'BEGIN { exit !(s > 30) }'; then break; fi
  done
  secs=$(printf '%s\n' "${times[@]}" | sort -g |
    awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }')
}

cpus=$(nproc)
echo "CPU: $(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $cpus CPUs," \
  "$(date +%F); both programs on all CPUs; wall time of the whole process (median of 3," \
  "one run when it takes over 30 s), peak RSS from /usr/bin/time;" \
  "load average before: $(cut -d' ' -f1 /proc/loadavg)"
echo "Peer: scikit-learn $($python -c 'import sklearn; print(sklearn.__version__)'), KMeans is" \
  "Euclidean (scikit-learn has no Chebyshev K-means); tuq_cli clusters by Chebyshev distance." \
  "Silhouette: exact, Euclidean, in both."
rows=()
for n in "${sizes[@]}"; do
  bench_input "$n" "b$(label "$n").csv"
  file="$data/b$(label "$n").csv"

  peer_args=()
  if ((n >= 1000000)); then peer_args=(--no-silhouette); fi
  measure peer "$python" bench/peers/sklearn_pipeline.py "$file" "${peer_args[@]}"
  peer_s=$secs peer_kb=$peak_kb
  peer_sil=$(sed -n 's/.*silhouette=\([^ ]*\).*/\1/p' "$work/peer.out")
  echo "$(label "$n") sklearn: $(cat "$work/peer.out"); $(cat "$work/peer.err")" >&2

  our_args=()
  if ((n >= 1000000)); then
    if grep -q -- --silhouette-sample <<<"$("$ours" cluster --help)"; then
      our_args=(--silhouette-sample 100000)
    else
      echo "Note: tuq_cli has no --silhouette-sample yet; its 1M row (exact silhouette, minutes)" \
        "is left out."
      rows+=("| $n | $peer_s | — | — | $((peer_kb / 1024)) | — | $peer_sil | — |")
      continue
    fi
  fi
  measure ours "$ours" cluster -i "$file" -c 6 -o "$work/out.json" "${our_args[@]}"
  our_s=$secs our_kb=$peak_kb
  # tuq_cli logs to standard output.
  our_sil=$(sed -n 's/.*Silhouette score: \([0-9.-]*\).*/\1/p' "$work/ours.out" | head -n 1)
  our_sil=$(printf '%.4f' "${our_sil:-nan}")
  ratio=$(awk -v p="$peer_s" -v o="$our_s" 'BEGIN { printf "%.1f", p / (o > 0 ? o : 0.01) }')
  rows+=("| $n | $peer_s | $our_s | ×$ratio | $((peer_kb / 1024)) | $((our_kb / 1024)) |\
 $peer_sil | $our_sil |")
done

echo
echo "| Rows | scikit-learn s | tuq_cli s | ratio | scikit-learn peak MiB | tuq_cli peak MiB |\
 silhouette (sklearn) | silhouette (tuq_cli) |"
echo "|---|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
