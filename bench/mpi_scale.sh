#!/usr/bin/env bash
# A run over one and over two processes of the MPI build on 1,000,000 and 10,000,000 generated
# buildings: the time of each stage (from the lead's log timestamps), the peak memory of each
# process and the bytes each process sent per stage (its debug lines). The inputs are those of
# bench/ten_million.sh and bench/stages.sh, generated once under ${TUQ_BENCH_DIR:-/tmp/tuq-bench}.
# Then a pivot of meter readings (400 buildings, a year, half-hourly) by one and two processes.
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

# Meter readings: a long file of 400 buildings, half-hourly for a year, pivoted into months by
# one and by two processes (one thread each): every process receives every byte, parses its
# own chunks, and sums every chunk's readings in input order.
readings="$data/readings_long_400.csv"
if [ ! -f "$readings" ]; then
  python3 bench/gen_readings.py --layout long --buildings 400 --seed 3 --out "$readings.partial"
  mv "$readings.partial" "$readings"
fi
echo
echo "Meter readings: pivot of $(stat -c %s "$readings" | awk '{ printf "%.0f MB", $1 / 1e6 }') of long readings, one thread a process:"
echo
echo "| Processes | Wall | CPU per process | Peak RSS per process | Parsed readings sent per process |"
echo "|---|---|---|---|---|"
for processes in 1 2; do
  run="$out/readings.$processes"
  start=$(date -u +%s.%N)
  OMP_NUM_THREADS=1 TUQ_LOG=debug mpirun --oversubscribe --bind-to none -np "$processes" sh -c \
    "/usr/bin/time -v -o $run.time.\$OMPI_COMM_WORLD_RANK $bin pivot -i $readings --layout long \
     -o $run.csv >$run.log.\$OMPI_COMM_WORLD_RANK 2>&1"
  end=$(date -u +%s.%N)
  python3 - "$run" "$processes" "$start" "$end" <<'PY'
import re, sys
run, processes, start, end = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
cpu, peaks, sent = [], [], []
for p in range(processes):
    text = open(f"{run}.time.{p}").read()
    user = float(re.search(r"User time \(seconds\): ([\d.]+)", text).group(1))
    system = float(re.search(r"System time \(seconds\): ([\d.]+)", text).group(1))
    cpu.append(f"{user + system:.1f} s")
    kbytes = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", text).group(1))
    peaks.append(f"{kbytes / 1024:.0f} MiB")
    m = re.search(r"sent (\d+) bytes \(parsed readings", open(f"{run}.log.{p}").read())
    sent.append(f"{int(m.group(1)) / 1e6:.1f} MB" if m else "0.0 MB")
print(f"| {processes} | {end - start:.1f} s | " + ", ".join(cpu) + " | " + ", ".join(peaks)
      + " | " + ", ".join(sent) + " |")
PY
done
cmp "$out/readings.1.csv" "$out/readings.2.csv" && echo "(readings: tables of 1 and 2 processes identical)"
