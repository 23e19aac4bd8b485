#!/usr/bin/env bash
# Builds and runs the machine-limits benchmark (tuq_limits) and prints its figures as a markdown
# table. Usage: bench/limits.sh [extra Google Benchmark options]
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/common.sh
bench_build
# Other work on the machine lowers every figure; the load before the run is printed with them.
load=$(cut -d' ' -f1 /proc/loadavg)
out=$(mktemp --suffix=.json)
trap 'rm -f "$out"' EXIT
# Three repetitions, best kept: other work on the machine can only lower a rate, never raise it.
./build-bench/bench/tuq_limits --benchmark_repetitions=3 --benchmark_out="$out" \
  --benchmark_out_format=json "$@" >&2

python3 - "$out" "$load" <<'EOF'
import json, re, sys, time

doc = json.load(open(sys.argv[1]))
rows = [  # benchmark, label, divisor, unit
    ("BM_Sqrt", "Square roots (independent, vectorised)", 1e9, "G/s"),
    ("BM_Chebyshev", "Chebyshev terms (abs-diff, max)", 1e9, "G/s"),
    ("BM_Fma", "Fused multiply-adds (per lane)", 1e9, "G/s"),
    ("BM_MemoryRead", "Memory read, 256 MiB sum", 2**30, "GiB/s"),
]
best = {}
for b in doc["benchmarks"]:
    if b.get("run_type") != "iteration" or b.get("error_occurred"):
        continue
    m = re.match(r"(BM_\w+)/threads:(\d+)", b["name"])
    key = (m.group(1), int(m.group(2)))
    best[key] = max(best.get(key, 0.0), b["rate"])

ctx = doc["context"]
print(f"CPU: {ctx.get('cpu_model', 'unknown')}, {ctx['num_cpus']} logical CPUs, "
      f"{time.strftime('%Y-%m-%d')}; best of 3 repetitions; load average before: {sys.argv[2]}\n")
print("| Limit | 1 thread | 2 threads | 2 / 1 |")
print("|---|---|---|---|")
for name, label, div, unit in rows:
    one, two = best.get((name, 1)), best.get((name, 2))
    cell = lambda v: f"{v / div:.1f} {unit}" if v else "—"
    ratio = f"×{two / one:.2f}" if one and two else "—"
    print(f"| {label} | {cell(one)} | {cell(two)} | {ratio} |")
EOF
