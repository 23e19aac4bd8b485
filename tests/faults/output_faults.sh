#!/usr/bin/env bash
# Runs BIN where a failing machine or a hostile local user would put it, with SHIM (the fault
# library, preloaded) making chosen system calls fail or raising signals at chosen moments:
# read errors on the input, a rename that fails in the middle of a commit, signals before and
# during the commit, and (as root only) symlinks planted by another user.
set -euo pipefail

BIN=$(realpath "$1")
SHIM=$(realpath "$2")
PYTHON=/usr/bin/python3
[ -x "$PYTHON" ] || PYTHON=$(command -v python3)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
chmod 755 "$WORK"
cd "$WORK"
export NO_COLOR=1
unset TUQ_LOG
# A sanitized binary loads its runtime first; the shim is preloaded ahead of it on purpose.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
ulimit -c 0

"$PYTHON" - <<'PY'
import random
random.seed(11)
months = [f"{m:02d}-2024" for m in range(1, 13)]
with open("in.csv", "w") as f:
    f.write("building_id," + ",".join(months) + "\n")
    for i in range(5000):
        base = random.uniform(100, 9000)
        f.write(f"B{i}," + ",".join(f"{base * random.uniform(0.5, 1.5):.2f}" for _ in months) + "\n")
PY
SIZE=$(stat -c %s in.csv)

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
faulty() { env LD_PRELOAD="$SHIM" "$@"; }
leftovers() { find . -name '*.tuq-*' | wc -l; }

# --- A read error is a failure, never the end of the input -----------------------------------
rm -f out.csv
status=0
faulty TUQ_FAULT_READ_FILE=in.csv TUQ_FAULT_READ_AFTER=300017 \
  "$BIN" cluster -i in.csv -c 3 -o out.csv >/dev/null 2>err.txt || status=$?
[ "$status" = 1 ] || fail "EIO on the analysis read: exit $status"
grep -q "Failed to read input file: in.csv" err.txt || fail "EIO on the analysis read: $(cat err.txt)"
grep -q "Input/output error" err.txt || fail "EIO on the analysis read names no EIO: $(cat err.txt)"
[ ! -e out.csv ] || fail "EIO on the analysis read wrote out.csv"

# The clustered CSV reads the input a second time; its read error is not "the input changed".
status=0
faulty TUQ_FAULT_READ_FILE=in.csv TUQ_FAULT_READ_AFTER=$((SIZE + 100000)) \
  "$BIN" cluster -i in.csv -c 3 -o out.csv >/dev/null 2>err.txt || status=$?
[ "$status" = 1 ] || fail "EIO on the second read: exit $status"
grep -q "Failed to write clustered CSV" err.txt && grep -q "Failed to read input file: in.csv" err.txt ||
  fail "EIO on the second read: $(cat err.txt)"
if grep -q "changed" err.txt; then fail "EIO on the second read blamed on the user: $(cat err.txt)"; fi
[ ! -e out.csv ] || fail "EIO on the second read wrote out.csv"

# --- A failed rename anywhere in the commit leaves the earlier set as it was ------------------
"$BIN" cluster -i in.csv -c 2 -o set.json --stats --report set.html >/dev/null
for f in set.json set.stats.json set.html; do cp "$f" "before.$f"; done
renames=0
for n in 1 2 3 4 5 6; do
  status=0
  faulty TUQ_FAULT_RENAME=$n "$BIN" cluster -i in.csv -c 3 -o set.json --stats --report set.html \
    >/dev/null 2>err.txt || status=$?
  if [ "$status" = 0 ]; then renames=$((n - 1)); break; fi
  [ "$status" = 1 ] || fail "rename $n failing: exit $status"
  for f in set.json set.stats.json set.html; do
    cmp -s "$f" "before.$f" || fail "rename $n failing changed $f"
  done
  [ "$(leftovers)" = 0 ] || fail "rename $n failing left $(find . -name '*.tuq-*')"
done
[ "$renames" -ge 3 ] || fail "the commit did only $renames renames"
for f in set.json set.stats.json set.html; do cp "before.$f" "$f"; done

# A statistics file that cannot be replaced: the result stays the earlier one too.
if chattr +i set.stats.json 2>/dev/null; then
  status=0
  "$BIN" cluster -i in.csv -c 3 -o set.json --stats >/dev/null 2>err.txt || status=$?
  chattr -i set.stats.json
  [ "$status" = 1 ] || fail "immutable statistics: exit $status"
  cmp -s set.json before.set.json || fail "immutable statistics: the result was replaced"
fi

# --- A run killed in its commit: every output readable under its own name, and the next run ---
# puts the earlier set back (a kill before the first output's rename) or keeps the new one (a
# kill after it), even when that next run's own commit fails.
set_files=(k.json k.stats.json k.html k.buildings.csv k.model.json)
run_set() {  # k, then the environment of the run
  local k=$1
  shift
  env "$@" "$BIN" cluster -i in.csv -c "$k" -o k.json --stats --report k.html --buildings k.buildings.csv \
    --save-model k.model.json >/dev/null 2>&1
}
run_set 2
for f in "${set_files[@]}"; do cp "$f" "old.$f"; done
run_set 3
for f in "${set_files[@]}"; do cp "$f" "new.$f"; done
# Each case: the fault that kills the run, then which set the next run must leave in place.
kill_cases=()
for n in 1 2 3 4 5; do kill_cases+=("TUQ_FAULT_RENAME_SIGNAL=$n:9 old"); done
kill_cases+=("TUQ_FAULT_KEPT_UNLINK_SIGNAL=1:9 new" "TUQ_FAULT_KEPT_UNLINK_SIGNAL=4:9 new")
for case in "${kill_cases[@]}"; do
  read -r fault expected <<<"$case"
  for f in "${set_files[@]}"; do cp "old.$f" "$f"; done
  status=0
  run_set 3 LD_PRELOAD="$SHIM" "$fault" || status=$?
  [ "$status" = 137 ] || fail "$fault: exit $status"
  for f in "${set_files[@]}"; do
    cmp -s "$f" "old.$f" || cmp -s "$f" "new.$f" || fail "$fault: $f is neither the old nor the new one"
  done
  status=0
  run_set 4 LD_PRELOAD="$SHIM" TUQ_FAULT_PLACE=1 || status=$?
  [ "$status" = 1 ] || fail "$fault, then a failing commit: exit $status"
  for f in "${set_files[@]}"; do
    cmp -s "$f" "$expected.$f" || fail "$fault, then a failing commit: $f is not the $expected one"
  done
  [ "$(leftovers)" = 0 ] || fail "$fault, then a failing commit left $(find . -name '*.tuq-*')"
done

# --- Signals end the run without leftovers or a half-replaced set ----------------------------
k_of() { "$PYTHON" -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["summary"]))' "$1"; }
stats_k_of() { "$PYTHON" -c 'import json,sys; print(json.load(open(sys.argv[1]))["n_clusters"])' "$1"; }
for signal in HUP QUIT PIPE XFSZ INT TERM; do
  number=$(kill -l "$signal")
  # Before the commit: the earlier set stays, no temporary file is left.
  status=0
  faulty TUQ_FAULT_FSYNC_SIGNAL="$number" "$BIN" cluster -i in.csv -c 3 -o set.json --stats \
    --report set.html >/dev/null 2>err.txt || status=$?
  [ "$status" = $((128 + number)) ] || fail "SIG$signal while staging: exit $status: $(tail -c 2000 err.txt)"
  for f in set.json set.stats.json set.html; do
    cmp -s "$f" "before.$f" || fail "SIG$signal while staging changed $f"
  done
  [ "$(leftovers)" = 0 ] || fail "SIG$signal while staging left $(find . -name '*.tuq-*')"
  # During the commit: the commit ends first, then the signal ends the run.
  status=0
  faulty TUQ_FAULT_RENAME_SIGNAL="3:$number" "$BIN" cluster -i in.csv -c 3 -o set.json --stats \
    --report set.html >/dev/null 2>err.txt || status=$?
  [ "$status" = $((128 + number)) ] || fail "SIG$signal while committing: exit $status: $(tail -c 2000 err.txt)"
  [ "$(k_of set.json)/$(stats_k_of set.stats.json)" = 3/3 ] ||
    fail "SIG$signal while committing left a mixed set"
  cmp -s set.html before.set.html && fail "SIG$signal while committing kept the old report"
  [ "$(leftovers)" = 0 ] || fail "SIG$signal while committing left $(find . -name '*.tuq-*')"
  for f in set.json set.stats.json set.html; do cp "before.$f" "$f"; done
done

# Standard output a closed pipe: the table's write ends the run, its temporaries go with it.
set +e
"$BIN" sweep -i in.csv --max-clusters 3 -o s.json --report s.html | true
status=${PIPESTATUS[0]}
set -e
[ "$status" = 141 ] || fail "sweep into a closed pipe: exit $status"
[ "$(leftovers)" = 0 ] || fail "sweep into a closed pipe left $(find . -name '*.tuq-*')"
# The "written to" lines after the commit: the whole new set is in place.
set +e
TUQ_LOG=tuq_cli=info "$BIN" cluster -i in.csv -c 3 -o set.json --stats --report set.html | true
status=${PIPESTATUS[0]}
set -e
[ "$status" = 141 ] || fail "log into a closed pipe: exit $status"
[ "$(k_of set.json)/$(stats_k_of set.stats.json)" = 3/3 ] || fail "log into a closed pipe: mixed set"
cmp -s set.html before.set.html && fail "log into a closed pipe kept the old report"

# --- Another user's symlink in a sticky world-writable directory is not followed --------------
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
  as_nobody() { setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups "$@"; }
  mkdir -m 1777 shared
  mkdir -m 700 private
  echo "secret=1" >private/victim.conf
  as_nobody ln -s "$WORK/private/victim.conf" shared/out.json
  status=0
  "$BIN" cluster -i in.csv -c 2 -o shared/out.json >/dev/null 2>err.txt || status=$?
  [ "$status" = 1 ] || fail "planted symlink: exit $status"
  [ "$(cat private/victim.conf)" = "secret=1" ] || fail "planted symlink: the victim was replaced"
  grep -q "symlink of another user in a world-writable sticky directory" err.txt ||
    fail "planted symlink: $(cat err.txt)"
  # Our own link there is followed.
  ln -s "$WORK/private/mine.json" shared/mine.json
  "$BIN" cluster -i in.csv -c 2 -o shared/mine.json >/dev/null || fail "own symlink refused"
  [ -s private/mine.json ] || fail "own symlink not followed"
  # A planted set-id file is replaced without its set-id bits.
  as_nobody sh -c 'echo x >shared/setid.json && chmod 6777 shared/setid.json'
  "$BIN" cluster -i in.csv -c 2 -o shared/setid.json >/dev/null || fail "set-id target refused"
  [ "$(stat -c %a shared/setid.json)" = 777 ] ||
    fail "set-id target: mode $(stat -c %a shared/setid.json)"
else
  echo "output_faults: not root (or no setpriv/nobody): planted-symlink cases skipped"
fi

if ((failures > 0)); then
  echo "output_faults: $failures failures" >&2
  exit 1
fi
echo "output_faults: passed"
