#!/usr/bin/env bash
# A run over one and over two processes of the MPI build on 1,000,000 and 10,000,000 generated
# buildings: the time of each stage (from the lead's log timestamps), the peak memory of each
# process and the bytes each process sent per stage (its debug lines). The inputs are those of
# bench/ten_million.sh and bench/stages.sh, generated once under ${TUQ_BENCH_DIR:-/tmp/tuq-bench}.
# Usage: bench/mpi_scale.sh [MPI tuq_cli binary]   (default: build-mpi/tuq_cli)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
bench_input 1000000 b1m.csv
bench_input 10000000 big.csv
bin="${1:-build-mpi/tuq_cli}"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 NO_COLOR=1

cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')
echo "CPU: $cpu; $(nproc) vCPUs; $(date -u +%F); load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| Rows | Processes | Load | Features | PCA | K-means | Silhouette (100,000) | Ratings | Write | Wall | Peak RSS per process | Sent per process |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
for input in b1m.csv big.csv; do
  for processes in 1 2; do
    run="$out/$input.$processes"
    start=$(date -u +%s.%N)
    # Each process writes its own peak memory (time -v) and its own log.
    TUQ_LOG=debug mpirun --oversubscribe --bind-to none -np "$processes" sh -c \
      "/usr/bin/time -v -o $run.time.\$OMPI_COMM_WORLD_RANK $bin cluster -i $data/$input -c 6 \
       -o $run.json --silhouette-sample 100000 >$run.log.\$OMPI_COMM_WORLD_RANK 2>&1"
    end=$(date -u +%s.%N)
    python3 - "$run" "$processes" "$start" "$end" "$input" <<'PY'
import datetime, glob, re, sys
run, processes, start, end, name = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
def stamp(line):
    text = line.split(" ", 1)[0].rstrip("Z")
    return datetime.datetime.fromisoformat(text).replace(tzinfo=datetime.timezone.utc).timestamp()
lines = [l for l in open(f"{run}.log.0") if re.match(r"\d{4}-\d\d-\d\dT", l)]
def first(pattern):
    for l in lines:
        if re.search(pattern, l):
            return stamp(l)
    sys.exit(f"no log line matches {pattern!r}")
marks = [first(r"Removing (derived|redundant) feature|Features after standardization"),
         first(r"Features after standardization"), first(r"PCA: Reduced|Using standardized features"),
         first(r"K-means clustering completed"), first(r"Silhouette score"),
         first(r"Feature correlations"), end]
times, previous = [], start
for t in marks:
    times.append(f"{t - previous:.1f} s")
    previous = t
peaks, sent = [], []
for p in range(processes):
    for l in open(f"{run}.time.{p}"):
        if "Maximum resident set size" in l:
            peaks.append(f"{int(l.rsplit(':', 1)[1]) / 1024**2:.2f} GiB")
    total = 0
    for l in open(f"{run}.log.{p}"):
        m = re.search(r"sent (\d+) bytes", l)
        if m:
            total += int(m.group(1))
    sent.append(f"{total / 1e6:.1f} MB")
rows = "1M" if name == "b1m.csv" else "10M"
print(f"| {rows} | {processes} | " + " | ".join(times) + f" | {end - start:.1f} s | "
      + ", ".join(peaks) + " | " + ", ".join(sent) + " |")
PY
  done
  cmp "$out/$input.1.json" "$out/$input.2.json" && echo "($input: documents of 1 and 2 processes identical)"
done
echo
echo "Bytes each process sent, per stage (10M rows, 2 processes, process 1):"
grep -o "sent [0-9]* bytes (.*)" "$out/big.csv.2.log.1" | sort | uniq -c
