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
    ("BM_Clock", "Core clock (dependent integer adds)", 1e9, "GHz"),
]
best = {}
for b in doc["benchmarks"]:
    if b.get("run_type") != "iteration" or b.get("error_occurred"):
        continue
    m = re.match(r"(BM_\w+)/threads:(\d+)", b["name"])
    key = (m.group(1), int(m.group(2)))
    best[key] = max(best.get(key, 0.0), b["rate"])

cpu = {}
for line in open("/proc/cpuinfo"):
    if not line.strip():
        break
    key, _, value = line.partition(":")
    cpu.setdefault(key.strip(), value.strip())
vendor = cpu.get("vendor_id", "")
family, model = int(cpu.get("cpu family", "0")), int(cpu.get("model", "0"))
flags = cpu.get("flags", "").split()
isa = "AVX-512" if "avx512f" in flags else "AVX2" if "avx2" in flags else "no AVX2"


def fma_lanes_per_cycle():
    """Double-precision FMA lanes one core issues a cycle, from the vendors' optimisation
    guides; None for a core not listed here."""
    if vendor == "AuthenticAMD":
        if family == 0x17:  # Zen and Zen+: two 128-bit FMA pipes; Zen 2: two 256-bit
            return 4 if model < 0x30 else 8
        if family == 0x19:  # Zen 3 and Zen 4 (which splits a 512-bit operation in halves)
            return 8
        if family == 0x1A:  # Zen 5 server cores: two 512-bit FMA pipes
            return 16
    if vendor == "GenuineIntel" and "avx2" in flags:
        return 16 if "avx512f" in flags else 8  # two FMA ports of the widest vector
    return None


lanes = fma_lanes_per_cycle()
clock1, clock2 = best.get(("BM_Clock", 1)), best.get(("BM_Clock", 2))
peaks = {}
if lanes and clock1:
    # The clock row is per core; two threads run on two cores, each at its own clock.
    peaks["BM_Fma"] = (lanes * clock1, 2 * lanes * (clock2 or clock1))

ctx = doc["context"]
print(f"CPU: {ctx.get('cpu_model', 'unknown')} ({vendor}, family {family}, model {model}, "
      f"{isa}), {ctx['num_cpus']} logical CPUs, {time.strftime('%Y-%m-%d')}; best of 3 "
      f"repetitions; load average before: {sys.argv[2]}\n")
print("| Limit | 1 thread | 2 threads | 2 / 1 | documented peak, 1 / 2 threads |")
print("|---|---|---|---|---|")
for name, label, div, unit in rows:
    one, two = best.get((name, 1)), best.get((name, 2))
    cell = lambda v: f"{v / div:.1f} {unit}" if v else "—"
    ratio = f"×{two / one:.2f}" if one and two and name != "BM_Clock" else "—"
    peak = "—"
    if name in peaks:
        p1, p2 = peaks[name]
        shares = f"{100 * one / p1:.0f} % / {100 * (two or 0) / p2:.0f} %"
        peak = f"{cell(p1)} / {cell(p2)} ({lanes} a cycle at the measured clock; reached {shares})"
    print(f"| {label} | {cell(one)} | {cell(two)} | {ratio} | {peak} |")
if not lanes:
    print("\nNo documented FMA peak is listed for this CPU: add it to fma_lanes_per_cycle().")
print("\nThe clock row is one core's rate at either thread count. The vendors document no "
      "per-cycle peak that fits the other rows (square-root throughput varies by model and "
      "the Chebyshev term and memory rows depend on the whole core and memory system).")
EOF
