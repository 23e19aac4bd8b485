#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 16 and libc++ (what Debian 12 ships; libstdc++ 12 has
# no std::expected for clang) under ASan+UBSan into build-fuzz/, runs each target, then merges
# the inputs that add coverage into fuzz/corpus/<target>/.
#
#   scripts/fuzz.sh [RUNS]       executions per target (default 1000000), split over the jobs
#   TUQ_FUZZ_SECONDS=N           stop each target after N seconds as well
#   TUQ_FUZZ_JOBS=N              parallel fuzzing processes per target (default 1)
#   TUQ_FUZZ_TARGETS="load ..."  targets to run (default: load pipeline readings model)
#
# New inputs are gathered in build-fuzz/corpus/<target>/ and crashes land in
# build-fuzz/artifacts/. Exits non-zero when a target found a crash.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-1000000}"
jobs="${TUQ_FUZZ_JOBS:-1}"
read -r -a targets <<<"${TUQ_FUZZ_TARGETS:-load pipeline readings model}"

packages=(cmake make clang-16 libc++-16-dev libc++abi-16-dev libclang-rt-16-dev libeigen3-dev
          libcli11-dev libfmt-dev libxxhash-dev)
./scripts/install_packages.sh "${packages[@]}"

# Without OpenMP every run is single-threaded; the jobs give the parallelism. NDEBUG stays off
# so that Eigen's index checks run too.
build=build-fuzz
CC=clang-16 CXX=clang++-16 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS=-stdlib=libc++ -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" \
  -DTUQ_BUILD_FUZZ=ON -DTUQ_FUZZ_LIBFUZZER=ON -DTUQ_OPENMP=OFF -DTUQ_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j 2 --target "${targets[@]/#/tuq_fuzz_}" >/dev/null

time_limit=()
if [ -n "${TUQ_FUZZ_SECONDS:-}" ]; then time_limit=(-max_total_time="$TUQ_FUZZ_SECONDS"); fi
failed=0
root="$PWD"
for target in "${targets[@]}"; do
  binary="$root/$build/fuzz/tuq_fuzz_$target"
  work="$root/$build/corpus/$target"
  logs="$root/$build/logs/$target"
  mkdir -p "$work" "$logs" "$root/$build/artifacts"
  rm -f "$logs"/fuzz-*.log
  echo "== $target: $runs runs over $jobs job(s)" >&2
  # The jobs write their logs (fuzz-N.log) in the working directory.
  status=0
  (cd "$logs" && "$binary" -max_len=4096 -timeout=10 -runs=$(((runs + jobs - 1) / jobs)) \
    "${time_limit[@]}" -jobs="$jobs" -workers="$jobs" -print_final_stats=1 \
    -artifact_prefix="$root/$build/artifacts/$target-" "$work" "$root/fuzz/corpus/$target" \
    >"$logs/driver.log" 2>&1) || status=$?
  # Each job's last status line (coverage, features, corpus) and its executions.
  executed=0
  for log in "$logs"/fuzz-*.log; do
    grep -E '^#[0-9]+[[:space:]]+(DONE|pulse|NEW|REDUCE)' "$log" | tail -n 1 || true
    units=$(sed -n 's/^stat::number_of_executed_units: //p' "$log" | tail -n 1)
    executed=$((executed + ${units:-0}))
  done
  echo "$target: $executed executions" >&2
  if grep -qE 'ERROR: (libFuzzer|AddressSanitizer|LeakSanitizer)|runtime error|invariant broken' \
    "$logs"/fuzz-*.log "$logs/driver.log"; then
    echo "$target: crash reported, see $logs and $build/artifacts" >&2
    status=1
  fi
  if ((status != 0)); then failed=1; fi
  # Only the inputs that add coverage join the stored corpus.
  "$binary" -merge=1 -max_len=4096 "fuzz/corpus/$target" "$work" >"$logs/merge.log" 2>&1
  echo "$target: stored corpus now $(find "fuzz/corpus/$target" -type f | wc -l) file(s)" >&2
done
exit "$failed"
