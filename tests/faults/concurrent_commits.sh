#!/usr/bin/env bash
# Two runs at once on one output set (-o r.json --stats), one with k = 2 and one with k = 3,
# ROUNDS times: afterwards the result and the statistics must come from the same run. Their
# commits take turns under the output set's lock, so neither can put one file in place between
# the other's two.
set -euo pipefail

BIN=$(realpath "$1")
INPUT=$(realpath "$2")
ROUNDS=${ROUNDS:-300}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
export NO_COLOR=1
unset TUQ_LOG

for k in 2 3; do
  "$BIN" cluster -i "$INPUT" -c "$k" -o "k$k.json" --stats >/dev/null
done
mixed=0
for ((round = 0; round < ROUNDS; round++)); do
  "$BIN" cluster -i "$INPUT" -c 2 -o r.json --stats >/dev/null &
  first=$!
  "$BIN" cluster -i "$INPUT" -c 3 -o r.json --stats >/dev/null &
  second=$!
  wait "$first"
  wait "$second"
  if ! { cmp -s r.json k2.json && cmp -s r.stats.json k2.stats.json; } &&
    ! { cmp -s r.json k3.json && cmp -s r.stats.json k3.stats.json; }; then
    mixed=$((mixed + 1))
  fi
done
leftovers=$(find . -name '*.tuq-*' | wc -l)
echo "concurrent_commits: $mixed mixed pairs in $ROUNDS rounds, $leftovers files left over"
[ "$mixed" = 0 ] && [ "$leftovers" = 0 ]
