#!/usr/bin/env bash
# A run over 1 to 4 processes writes the documents the build without MPI writes: the result
# JSON, the statistics and the clustered CSV of cluster, the sweep's JSON and pivot's table.
# A process that cannot read its share fails the whole run, and no output is replaced.
#
# same_documents.sh MPI_CLI REFERENCE_CLI SOURCE_DIR [MPIRUN]
set -euo pipefail
cli="$(realpath "$1")"
reference="$(realpath "$2")"
source_dir="$(realpath "$3")"
mpirun="${4:-mpirun}"
[[ -x "$reference" ]] || { echo "no reference build at $reference" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
export NO_COLOR=1 OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
# Two cores here: a run's OpenMP threads on one core each would only take turns.
export OMP_NUM_THREADS=1

group() {
  local processes="$1"
  shift
  "$mpirun" --oversubscribe --bind-to none -np "$processes" "$cli" "$@"
}

failures=0
same() {
  if ! cmp -s "$1" "$2"; then
    echo "DIFFERENT: $1 $2 ($3)" >&2
    failures=$((failures + 1))
  fi
}

# fails_as_one WHAT PATTERN OUTPUT SIZE... -- ARGS...: the run of ARGS fails in one process
# (status 1, OUTPUT not written), and in a group of each SIZE with the same status and the same
# message (its part that matches PATTERN).
fails_as_one() {
  local what="$1" pattern="$2" output="$3" status=0 group_status processes
  shift 3
  local sizes=()
  while [[ "$1" != "--" ]]; do
    sizes+=("$1")
    shift
  done
  shift
  "$reference" "$@" 2>"$output.ref.err" >/dev/null || status=$?
  for processes in "${sizes[@]}"; do
    group_status=0
    group "$processes" "$@" 2>"$output.$processes.err" >/dev/null || group_status=$?
    if [[ "$group_status" -ne "$status" ]] ||
      ! diff <(grep -o "$pattern" "$output.ref.err") \
        <(grep -o "$pattern" "$output.$processes.err") >&2; then
      echo "$what: $processes processes fail otherwise than one ($group_status, $status)" >&2
      failures=$((failures + 1))
    fi
  done
  [[ "$status" -eq 1 && ! -e "$output" ]] || {
    echo "$what did not fail the run ($status)" >&2
    failures=$((failures + 1))
  }
}

python3 "$source_dir/bench/gen_buildings.py" --rows 3000 --seed 18 --missing-rate 0.05 \
  --text-column --out gaps.csv
python3 "$source_dir/bench/gen_readings.py" --buildings 12 --seed 5 --days 60 --gap \
  --missing-rate 0.03 --layout long --out readings.csv
inputs=("$source_dir/examples/buildings.csv" gaps.csv)
# The real files beside the checkout (TUQ_REAL_DATA names another folder).
for real in "${TUQ_REAL_DATA:-$source_dir/../shared/data/real}"/*.csv; do
  [[ -f "$real" ]] && inputs+=("$real")
done

for input in "${inputs[@]}"; do
  name="$(basename "$input" .csv)"
  cp "$input" "$name.in.csv"
  "$reference" cluster -i "$name.in.csv" -c 4 -o "$name.ref.json" --stats >/dev/null
  "$reference" cluster -i "$name.in.csv" -c 4 -o "$name.ref.csv" >/dev/null
  for processes in 1 2 3 4; do
    group "$processes" cluster -i "$name.in.csv" -c 4 -o "$name.$processes.json" --stats \
      >/dev/null
    group "$processes" cluster -i "$name.in.csv" -c 4 -o "$name.$processes.csv" >/dev/null
    same "$name.ref.json" "$name.$processes.json" "cluster JSON, $processes processes"
    same "$name.ref.stats.json" "$name.$processes.stats.json" "statistics, $processes processes"
    same "$name.ref.csv" "$name.$processes.csv" "clustered CSV, $processes processes"
  done
done

# Enough rows for every process of four to hold blocks of its own: the stages sum them in turn.
python3 "$source_dir/bench/gen_buildings.py" --rows 30000 --seed 7 --missing-rate 0.02 \
  --text-column --out divided.csv
"$reference" cluster -i divided.csv -c 6 -o divided.ref.json --stats >/dev/null
"$reference" cluster -i divided.csv -c 6 -o divided.ref.csv >/dev/null
"$reference" cluster -i divided.csv --sort-by annual_consumption --silhouette-sample 5000 \
  -o divided.sorted.ref.json --buildings divided.buildings.ref.csv \
  --report divided.report.ref.html >/dev/null
for processes in 2 3 4; do
  # With -o, standard output holds only the log.
  TUQ_LOG=debug group "$processes" cluster -i divided.csv -c 6 -o "divided.$processes.json" \
    --stats >"divided.$processes.log"
  group "$processes" cluster -i divided.csv -c 6 -o "divided.$processes.csv" >/dev/null
  group "$processes" cluster -i divided.csv --sort-by annual_consumption \
    --silhouette-sample 5000 -o "divided.sorted.$processes.json" \
    --buildings "divided.buildings.$processes.csv" \
    --report "divided.report.$processes.html" >/dev/null
  same divided.ref.json "divided.$processes.json" "divided rows, JSON, $processes processes"
  same divided.ref.stats.json "divided.$processes.stats.json" \
    "divided rows, statistics, $processes processes"
  same divided.ref.csv "divided.$processes.csv" "divided rows, clustered CSV, $processes processes"
  same divided.sorted.ref.json "divided.sorted.$processes.json" \
    "divided rows, sorted, $processes processes"
  same divided.buildings.ref.csv "divided.buildings.$processes.csv" \
    "divided rows, per-building table, $processes processes"
  same divided.report.ref.html "divided.report.$processes.html" \
    "divided rows, report, $processes processes"
  # The last process holds rows of its own, not the whole table.
  if ! grep -q "Process $((processes - 1)) of $processes holds rows [1-9][0-9]* to 30000 of 30000" \
    "divided.$processes.log"; then
    echo "the rows were not divided among $processes processes:" >&2
    grep "holds rows" "divided.$processes.log" >&2 || true
    failures=$((failures + 1))
  fi
  # K-means too runs on each process's own rows, passing its sums on.
  if ! grep -q "Process 1 of $processes sent [1-9][0-9]* bytes (k-means sums," \
    "divided.$processes.log"; then
    echo "K-means did not divide the rows among $processes processes" >&2
    failures=$((failures + 1))
  fi
done

"$reference" sweep -i divided.csv --max-clusters 5 -o divided.sweep.ref.json >/dev/null
for processes in 2 3; do
  TUQ_LOG=debug group "$processes" sweep -i divided.csv --max-clusters 5 \
    -o "divided.sweep.$processes.json" >"divided.sweep.$processes.log"
  grep -q "Process 1 of $processes holds rows [1-9]" "divided.sweep.$processes.log" || {
    echo "a sweep of $processes processes did not divide the rows" >&2
    failures=$((failures + 1))
  }
  same divided.sweep.ref.json "divided.sweep.$processes.json" \
    "divided rows, sweep, $processes processes"
done

# A value too large in a row of the last process fails the run with the building one process
# names: the lowest failing process holds the first such row.
python3 - divided.csv huge.csv <<'PY'
import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline="")))
rows[25001][rows[0].index("peak_consumption")] = "1e200"
rows[28001][rows[0].index("01-2024")] = "-1e300"
csv.writer(open(sys.argv[2], "w", newline=""), lineterminator="\n").writerows(rows)
PY
fails_as_one "a value too large" "Column.*" huge.json 2 4 -- cluster -i huge.csv -c 6 -o huge.json

"$reference" sweep -i gaps.csv --max-clusters 6 -o sweep.ref.json >/dev/null
"$reference" pivot -i readings.csv --layout long -o pivot.ref.csv >/dev/null
for processes in 1 2 3 4; do
  group "$processes" sweep -i gaps.csv --max-clusters 6 -o "sweep.$processes.json" >/dev/null
  same sweep.ref.json "sweep.$processes.json" "sweep, $processes processes"
  group "$processes" pivot -i readings.csv --layout long -o "pivot.$processes.csv" >/dev/null
  same pivot.ref.csv "pivot.$processes.csv" "pivot, $processes processes"
done

# Meter readings over several chunks of the reader: each process parses its own chunks and
# sends their readings to the others, and every process sums every chunk in input order. Rows
# in random order put every building's readings in every chunk.
python3 "$source_dir/bench/gen_readings.py" --buildings 60 --seed 9 --days 100 --gap \
  --missing-rate 0.02 --shuffle --repeats 4 --layout long --out many.long.csv
python3 "$source_dir/bench/gen_readings.py" --buildings 60 --seed 9 --days 366 --gap \
  --layout slots --out many.slots.csv
python3 "$source_dir/bench/gen_readings.py" --buildings 60 --seed 9 --days 366 \
  --layout columns --out many.columns.csv
declare -A layout_options=([long]="" [slots]="--date date --time-format %d/%m/%Y"
  [columns]="--filter channel=import --period hour-of-day")
for layout in long slots columns; do
  # shellcheck disable=SC2086 # the options are words
  "$reference" pivot -i "many.$layout.csv" --layout "$layout" ${layout_options[$layout]} \
    -o "many.$layout.ref.csv" >/dev/null 2>&1
  for processes in 2 3; do
    # shellcheck disable=SC2086
    TUQ_LOG=debug group "$processes" pivot -i "many.$layout.csv" --layout "$layout" \
      ${layout_options[$layout]} -o "many.$layout.$processes.csv" >"many.$layout.$processes.log" 2>&1
    same "many.$layout.ref.csv" "many.$layout.$processes.csv" \
      "readings ($layout) over several chunks, $processes processes"
    grep -q "Process 1 of $processes sent [1-9][0-9]* bytes (parsed readings," \
      "many.$layout.$processes.log" || {
      echo "the readings ($layout) were not parsed by $processes processes in turn" >&2
      failures=$((failures + 1))
    }
  done
done
"$reference" cluster -i many.long.csv --layout long -c 3 -o many.ref.json --stats >/dev/null
group 2 cluster -i many.long.csv --layout long -c 3 -o many.2.json --stats >/dev/null
same many.ref.json many.2.json "cluster of readings, 2 processes"
same many.ref.stats.json many.2.stats.json "cluster of readings, statistics, 2 processes"
# A value that cannot be read in the last chunk fails the run with one process's line number.
python3 - many.long.csv bad.long.csv <<'PY'
import sys
lines = open(sys.argv[1]).read().split("\n")
lines[-200] = lines[-200].rsplit(",", 1)[0] + ",x1"
open(sys.argv[2], "w").write("\n".join(lines))
PY
fails_as_one "a bad reading" "Line [0-9]*:.*" bad.csv 2 3 -- \
  pivot -i bad.long.csv --layout long -o bad.csv

# A compressed file has no byte to cut a share at: every process decompresses the whole of it,
# and the work is divided as for its text (readings by chunks, a table by rows).
gzip -c many.long.csv >many.long.csv.gz
gzip -c gaps.csv >gaps.csv.gz
"$reference" cluster -i gaps.csv -c 4 -o gaps.text.json --stats >/dev/null
for processes in 2 3; do
  group "$processes" pivot -i many.long.csv.gz --layout long -o "many.gz.$processes.csv" >/dev/null
  same many.long.ref.csv "many.gz.$processes.csv" "compressed readings, $processes processes"
  group "$processes" cluster -i gaps.csv.gz -c 4 -o "gaps.gz.$processes.json" --stats >/dev/null
  same gaps.text.json "gaps.gz.$processes.json" "compressed table, $processes processes"
  same gaps.text.stats.json "gaps.gz.$processes.stats.json" \
    "compressed table, statistics, $processes processes"
done
head -c 20000 many.long.csv.gz >cut.csv.gz
fails_as_one "a compressed file cut short" "The gzip data ends.*" cut.csv 2 3 -- \
  pivot -i cut.csv.gz --layout long -o cut.csv

# A directory of shards reads as the file they were cut from.
mkdir shards
head -1 gaps.csv >header.csv
tail -n +2 gaps.csv | split -l 700 - body.
for body in body.*; do cat header.csv "$body" >"shards/$body.csv"; done
group 3 cluster -i shards -c 4 -o shards.json --stats >/dev/null
"$reference" cluster -i gaps.csv -c 4 -o gaps.plain.json --stats >/dev/null
same gaps.plain.json shards.json "a directory of shards, 3 processes"

# A shard no process can open (a dangling link) fails the run; the old outputs stay.
ln -s missing.csv shards/body.zz.csv
echo old >old.json
echo old >old.stats.json
status=0
group 3 cluster -i shards -c 4 -o old.json --stats >failed.out 2>failed.err || status=$?
if [[ "$status" -ne 1 ]]; then
  echo "a failing shard gave exit status $status, not 1" >&2
  failures=$((failures + 1))
fi
if ! grep -q "Failed to open input file: shards/body.zz.csv" failed.err; then
  echo "a failing shard's message is missing:" >&2
  cat failed.err >&2
  failures=$((failures + 1))
fi
# Once one process fails, mpirun ends the others, which may cut short a sanitizer's report at
# their exit. So the run goes again with every process left to end on its own: mpirun's status
# then says nothing of theirs (this version gives 0), and a process that dies inside a
# collective leaves the others waiting, hence the time limit.
status=0
OMPI_MCA_orte_abort_on_non_zero_status=0 timeout 300 "$mpirun" --oversubscribe --bind-to none \
  -np 3 "$cli" cluster -i shards -c 4 -o old.json --stats >/dev/null 2>>failed.err || status=$?
if [[ "$status" -ne 0 && "$status" -ne 1 ]]; then
  echo "a failing shard's run, every process left to end, gave exit status $status" \
    "(124: it did not end)" >&2
  failures=$((failures + 1))
fi
# A sanitizer's report ends its process with status 1 too: the expected failure hides none.
if grep -q -E "(Address|Leak|UndefinedBehavior)Sanitizer|runtime error:" failed.err; then
  echo "a failing shard's run has a sanitizer report:" >&2
  cat failed.err >&2
  failures=$((failures + 1))
fi
[[ "$(cat old.json)" == old && "$(cat old.stats.json)" == old ]] || {
  echo "a failed run replaced an output" >&2
  failures=$((failures + 1))
}

[[ "$failures" -eq 0 ]] || { echo "$failures difference(s)" >&2; exit 1; }
echo "documents identical for 1 to 4 processes"
