#!/usr/bin/env bash
# Two runs at once on one output set (-o r.json --stats --report r.html), one with k = 2 and one
# with k = 3, ROUNDS times, while a reader polls the three files: afterwards the set must come
# from one run (their commits take turns under the output set's lock, so neither can put one
# file in place between the other's), and the reader must never have found a file missing
# (each is renamed over its predecessor, never moved away first).
set -euo pipefail

BIN=$(realpath "$1")
INPUT=$(realpath "$2")
ROUNDS=${ROUNDS:-300}
PYTHON=/usr/bin/python3
[ -x "$PYTHON" ] || PYTHON=$(command -v python3)
WORK=$(mktemp -d)
reader=""
trap '[ -n "$reader" ] && kill "$reader" 2>/dev/null; rm -rf "$WORK"' EXIT
cd "$WORK"
export NO_COLOR=1
unset TUQ_LOG

run() { "$BIN" cluster -i "$INPUT" -c "$1" -o "$2.json" --stats --report "$2.html" >/dev/null; }
for k in 2 3; do run "$k" "k$k"; done
run 2 r

# Polls until the file "stop" appears; then writes how often a file was missing.
"$PYTHON" -S - <<'PY' &
import os
names = ["r.json", "r.stats.json", "r.html"]
missing = polls = 0
while not os.path.exists("stop"):
    polls += 1
    missing += sum(not os.path.exists(name) for name in names)
with open("missing", "w") as f:
    f.write(f"{missing} {polls}\n")
PY
reader=$!

mixed=0
for ((round = 0; round < ROUNDS; round++)); do
  run 2 r &
  first=$!
  run 3 r &
  second=$!
  wait "$first"
  wait "$second"
  same() { cmp -s r.json "$1.json" && cmp -s r.stats.json "$1.stats.json" && cmp -s r.html "$1.html"; }
  if ! same k2 && ! same k3; then mixed=$((mixed + 1)); fi
done
touch stop
wait "$reader"
reader=""
read -r missing polls <missing
leftovers=$(find . -name '*.tuq-*' | wc -l)
echo "concurrent_commits: $mixed mixed sets in $ROUNDS rounds, $missing files found missing" \
  "in $polls polls, $leftovers files left over"
[ "$mixed" = 0 ] && [ "$missing" = 0 ] && [ "$leftovers" = 0 ]
