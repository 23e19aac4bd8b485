#!/usr/bin/env bash
# Kills runs of BIN at random moments and checks what a reader of the outputs can find:
# each result file is absent, or complete from one run; a statistics file beside a result
# describes that result, unless the run was killed between the two renames of its commit (its
# journal is left), which the next run then settles; and a later normal run leaves no
# temporary file behind.
# SIGKILL trials check the outputs; SIGTERM trials also check that the run removed its own
# temporary files. The CSV and JSON results have different names, so each has its own
# statistics file. The two inputs differ in row count, so a result beside another run's
# statistics shows as a count mismatch.
set -euo pipefail

BIN=$(realpath "$1")
TRIALS=${TRIALS:-100}
TERM_TRIALS=${TERM_TRIALS:-20}
ROWS=${ROWS:-100000}
# The system's interpreter itself: a version manager's shim first on PATH can cost a few hundred
# milliseconds a start, and every trial starts one.
PYTHON=/usr/bin/python3
[ -x "$PYTHON" ] || PYTHON=$(command -v python3)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

"$PYTHON" - "$ROWS" <<'PY'
import random, sys
rows = int(sys.argv[1])
random.seed(7)
months = [f"{m:02d}-2024" for m in range(1, 13)]
lines = ["building_id," + ",".join(months)]
for i in range(rows):
    base = random.uniform(100, 5000)
    lines.append(f"B{i}," + ",".join(f"{base * random.uniform(0.5, 1.5):.2f}" for _ in months))
with open("a.csv", "w") as a:
    a.write("\n".join(lines) + "\n")
with open("b.csv", "w") as b:  # fewer rows than a.csv: tells the two runs' outputs apart
    b.write("\n".join(lines[: rows // 2 + 1]) + "\n")
PY
export NO_COLOR=1
A_ROWS=$ROWS
B_ROWS=$((ROWS / 2))

# Prints the row count the result describes, or fails when the pair is partial or mixed.
check_outputs() {
  "$PYTHON" -S - "$1" "$A_ROWS" "$B_ROWS" <<'PY'
import json, os, sys
result, counts = sys.argv[1], {int(sys.argv[2]), int(sys.argv[3])}
stats = result.rsplit(".", 1)[0] + ".stats.json"
rows = None
if os.path.exists(result):
    with open(result, "rb") as f:
        data = f.read()
    if result.endswith(".csv"):
        if not data.endswith(b"\n"):
            sys.exit(f"{result}: partial file ({len(data)} bytes)")
        rows = data.count(b"\n") - 1
    else:
        rows = len(json.loads(data)["rated_buildings"])
    if rows not in counts:
        sys.exit(f"{result}: {rows} rows, a partial file")
if os.path.exists(stats):
    with open(stats) as f:
        described = json.load(f)["total_samples"]
    if described not in counts:
        sys.exit(f"{stats}: total_samples {described}, a partial file")
    mid_commit = any(name.startswith(".tuq-commit-") for name in os.listdir("."))
    if rows is not None and described != rows and not mid_commit:
        sys.exit(f"{stats} describes {described} rows beside a result of {rows}")
PY
}

temporaries() { find . -maxdepth 1 -name '.tuq-*' | wc -l; }

# One normal run, timed: the kill delays spread over its length.
start=$(date +%s%N)
"$BIN" cluster -i a.csv -c 1 -o res.csv --stats >/dev/null
span_ms=$((($(date +%s%N) - start) / 1000000 + 20))

trial() {  # signal, output, input
  "$BIN" cluster -i "$3" -c 1 -o "$2" --stats >/dev/null 2>&1 &
  local pid=$!
  local delay=$((RANDOM % span_ms))
  sleep "$((delay / 1000)).$(printf %03d $((delay % 1000)))"
  kill "-$1" "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  check_outputs "$2" || { echo "after SIG$1 of a run on $3 writing $2" >&2; exit 1; }
}

for ((i = 0; i < TRIALS; i++)); do
  output=res.csv; ((i % 2)) && output=doc.json
  input=a.csv; ((i / 2 % 2)) && input=b.csv
  trial KILL "$output" "$input"
done

for output in res.csv doc.json; do
  "$BIN" cluster -i a.csv -c 1 -o "$output" --stats >/dev/null
  check_outputs "$output"
done
if (($(temporaries) != 0)); then
  echo "temporary files left after a normal run:" >&2
  ls -a >&2
  exit 1
fi

for ((i = 0; i < TERM_TRIALS; i++)); do
  output=res.csv; ((i % 2)) && output=doc.json
  trial TERM "$output" b.csv
  if (($(temporaries) != 0)); then
    echo "SIGTERM left temporary files:" >&2
    ls -a >&2
    exit 1
  fi
done
echo "kill_during_write: $TRIALS SIGKILL and $TERM_TRIALS SIGTERM trials passed"
