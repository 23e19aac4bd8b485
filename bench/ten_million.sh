#!/usr/bin/env bash
# One clustering run on 10,000,000 generated buildings: wall time, peak memory, loading rate and
# the time of each stage, read from the log timestamps between the stages' lines. The input is
# generated once (a few minutes) and kept under ${TUQ_BENCH_DIR:-/tmp/tuq-bench}.
# Usage: bench/ten_million.sh [tuq_cli binary]   (default: builds build-bench/tuq_cli)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
bench_input 10000000 big.csv
big="$data/big.csv"
bench_binary "${1:-}"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

start=$(date -u +%s.%N)
TUQ_LOG=info NO_COLOR=1 /usr/bin/time -v -o "$out/time.txt" "$bin" cluster -i "$big" -c 6 \
  -o "$out/out.json" --silhouette-sample 100000 >"$out/log.txt" 2>&1
end=$(date -u +%s.%N)

cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')
bytes=$(stat -c %s "$big")
python3 - "$out/log.txt" "$out/time.txt" "$start" "$end" "$bytes" "$cpu" <<'EOF'
import datetime, re, sys, time

log, timing, start, end, size, cpu = sys.argv[1:7]
start, end, size = float(start), float(end), int(size)

def stamp(line):
    text = line.split(" ", 1)[0].rstrip("Z")
    return datetime.datetime.fromisoformat(text).replace(tzinfo=datetime.timezone.utc).timestamp()

lines = [l for l in open(log) if re.match(r"\d{4}-\d\d-\d\dT", l)]
def first(pattern):
    for l in lines:
        if re.search(pattern, l):
            return stamp(l)
    sys.exit(f"no log line matches {pattern!r}; log:\n" + "".join(lines))

# Each stage ends at the first line its end writes.
marks = [
    ("Load CSV", first(r"Removing (derived|redundant) feature|Features after standardization")),
    ("Feature preparation", first(r"Features after standardization")),
    ("PCA", first(r"PCA: Reduced|Using standardized features")),
    ("K-means (and final assignment)", first(r"K-means clustering completed")),
    ("Silhouette (100,000 sampled)", first(r"Silhouette score")),
    ("Ratings and correlations", first(r"Feature correlations")),
    ("Writing the documents", end),
]
stats = {}
for l in open(timing):
    if ":" in l:
        k, v = l.rsplit(":", 1)
        stats[k.strip()] = v.strip()
peak_kb = int(stats["Maximum resident set size (kbytes)"])

print(f"CPU: {cpu}; {time.strftime('%Y-%m-%d')}; input {size / 1e6:.0f} MB; command: "
      "`tuq_cli cluster -i big.csv -c 6 -o out.json --silhouette-sample 100000`\n")
print("| Stage | Time |")
print("|---|---|")
previous = start
for name, t in marks:
    print(f"| {name} | {t - previous:.2f} s |")
    previous = t
first_four = marks[3][1] - start
print(f"| **Load to K-means together** | **{first_four:.2f} s** |")
print(f"| **Wall time** | **{end - start:.2f} s** |\n")
load = marks[0][1] - start
print(f"Peak RSS: {peak_kb / 1024**2:.2f} GiB ({peak_kb} KB); loading: {size / load / 1e6:.0f} MB/s; "
      f"user {stats['User time (seconds)']} s, system {stats['System time (seconds)']} s")
EOF
