#!/usr/bin/env bash
# The stage table: each stage's time at 100,000 and 1,000,000 rows on 1 and 2 threads, read
# against this machine's limits (tuq_limits) as a fraction: the time the stage's floor would take
# at the limit (bytes read at the memory read rate, multiply-adds at the FMA rate, square roots
# at the square-root rate, whichever is longest) over the measured time. 1.0 is at the limit.
# Usage: bench/stages.sh   (the exact silhouette at 1,000,000 rows runs on 2 threads only; about
# 3 minutes in all)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
bench_input 100000 b100k.csv
bench_input 1000000 b1m.csv

bench_build
export TUQ_BENCH_100K="$data/b100k.csv" TUQ_BENCH_1M="$data/b1m.csv"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

load=$(cut -d' ' -f1 /proc/loadavg)
./build-bench/bench/tuq_limits --benchmark_repetitions=3 --benchmark_out="$out/limits.json" \
  --benchmark_out_format=json >&2
# This VM's speed drifts by a fifth over minutes, so each silhouette runs right after a fresh
# measure of the square-root limit it is read against.
for threads in 1 2; do
  OMP_NUM_THREADS=$threads ./build-bench/bench/tuq_bench --benchmark_filter='-BM_Silhouette' \
    --benchmark_out="$out/stages-$threads.json" --benchmark_out_format=json >&2
  sizes='100000'
  [ "$threads" = 2 ] && sizes='100000|1000000'
  for bench in "BM_Silhouette/($sizes)/" "BM_SilhouetteAvx2/"; do
    tag=$(echo "$bench" | tr -cd '[:alnum:]')
    ./build-bench/bench/tuq_limits --benchmark_filter="BM_Sqrt/threads:$threads/" \
      --benchmark_repetitions=3 --benchmark_out="$out/sqrt-$threads-$tag.json" \
      --benchmark_out_format=json >&2
    OMP_NUM_THREADS=$threads ./build-bench/bench/tuq_bench --benchmark_filter="$bench" \
      --benchmark_out="$out/silhouette-$threads-$tag.json" --benchmark_out_format=json >&2
  done
done

python3 - "$out" "$load" <<'EOF'
import glob, json, re, sys, time

out, load = sys.argv[1], sys.argv[2]
limits = json.load(open(f"{out}/limits.json"))
best = {}
for b in limits["benchmarks"]:
    if b.get("run_type") != "iteration" or b.get("error_occurred"):
        continue
    m = re.match(r"(BM_\w+)/threads:(\d+)", b["name"])
    key = (m.group(1), int(m.group(2)))
    best[key] = max(best.get(key, 0.0), b["rate"])

# Which limit each unit of work is measured against.
rate_of = {"bytes_read": "BM_MemoryRead", "fmas": "BM_Fma", "square_roots": "BM_Sqrt"}
labels = {"BM_Load": "Load CSV", "BM_PrepareFeatures": "Feature preparation",
          "BM_Pca": "PCA", "BM_KMeans": "K-means (10 runs)",
          "BM_Silhouette": "Silhouette (exact)",
          "BM_SilhouetteAvx2": "Silhouette (exact), AVX2 path forced"}
to_seconds = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}

def best_sqrt(path):
    rates = [b["rate"] for b in json.load(open(path))["benchmarks"]
             if b.get("run_type") == "iteration" and not b.get("error_occurred")]
    return max(rates)

rows = []
for threads in (1, 2):
    benchmarks = [(b, None) for b in json.load(open(f"{out}/stages-{threads}.json"))["benchmarks"]]
    for path in sorted(glob.glob(f"{out}/silhouette-{threads}-*.json")):
        beside = best_sqrt(path.replace("/silhouette-", "/sqrt-"))
        benchmarks += [(b, beside) for b in json.load(open(path))["benchmarks"]]
    passes = {b["name"].split("/")[1]: b["real_time"] * to_seconds[b["time_unit"]]
              for b, _ in benchmarks
              if b["name"].startswith("BM_ReadPass") and not b.get("error_occurred")}
    for b, sqrt_beside in benchmarks:
        if b.get("error_occurred") or b["name"].startswith("BM_ReadPass"):
            continue
        name, size = b["name"].split("/")[:2]
        seconds = b["real_time"] * to_seconds[b["time_unit"]]
        limit = dict(best)
        if sqrt_beside:
            limit[("BM_Sqrt", threads)] = sqrt_beside
        floors = {unit: b[unit] / limit[(rate_of[unit], threads)] for unit in rate_of if unit in b}
        unit, floor = max(floors.items(), key=lambda item: item[1])
        note = ""
        if name == "BM_KMeans":
            iteration = seconds / (b["iterations_per_run"] * 10)
            note = (f"iteration = x{iteration / passes[size]:.2f} of a measured pass over the "
                    f"reduced matrix ({iteration * 1e3:.2f} ms / {passes[size] * 1e3:.2f} ms, "
                    f"`BM_ReadPass`), x{seconds / floors['bytes_read']:.2f} of one at the "
                    f"memory-read limit")
        if name.startswith("BM_Silhouette"):
            n = int(size)
            all_pairs = n * n / sqrt_beside
            note = (f"x{seconds / all_pairs:.2f} of the time of n^2 square roots at "
                    f"{sqrt_beside / 1e9:.1f} G/s, measured just before it")
        rows.append((labels[name], int(size), threads, seconds, unit, floor / seconds, note))

ctx = limits["context"]
print(f"CPU: {ctx.get('cpu_model', 'unknown')}, {ctx['num_cpus']} logical CPUs, "
      f"{time.strftime('%Y-%m-%d')}; load average before: {load}\n")
print("| Limit | 1 thread | 2 threads |")
print("|---|---|---|")
for name, label, div, unit in [("BM_Sqrt", "Square roots", 1e9, "G/s"),
                               ("BM_Chebyshev", "Chebyshev terms", 1e9, "G/s"),
                               ("BM_Fma", "Fused multiply-adds", 1e9, "G/s"),
                               ("BM_MemoryRead", "Memory read", 2**30, "GiB/s")]:
    print(f"| {label} | {best[(name, 1)] / div:.1f} {unit} | {best[(name, 2)] / div:.1f} {unit} |")
print()
print("| Stage | Rows | Threads | Time | Floor | Fraction of the limit | |")
print("|---|---|---|---|---|---|---|")
floor_names = {"bytes_read": "memory read", "fmas": "FMA", "square_roots": "square roots"}
for label, size, threads, seconds, unit, fraction, note in sorted(
        rows, key=lambda r: (list(labels.values()).index(r[0]), r[1], r[2])):
    shown = f"{seconds * 1e3:.1f} ms" if seconds < 10 else f"{seconds:.1f} s"
    print(f"| {label} | {size:,} | {threads} | {shown} | {floor_names[unit]} | {fraction:.3f} | {note} |")
EOF
