# Sourced by the benchmark scripts, from the project root: where the generated inputs live, how
# they are made, and the build that is timed.
data="${TUQ_BENCH_DIR:-/tmp/tuq-bench}"
mkdir -p "$data"

# bench_input ROWS NAME: makes $data/NAME once with the project's generator (seed 1); a run cut
# short leaves no half-written input behind.
bench_input() {
  local path="$data/$2"
  if [ ! -f "$path" ]; then
    python3 bench/gen_buildings.py --rows "$1" --seed 1 --out "$path.partial"
    mv "$path.partial" "$path"
  fi
}

# bench_build: installs the missing packages and builds build-bench/ (release, benchmarks on).
bench_build() {
  TUQ_BUILD_DIR=build-bench ./scripts/setup.sh -DTUQ_BUILD_BENCH=ON -DTUQ_BUILD_TESTS=OFF
}

# bench_binary [BIN]: sets bin to BIN, or builds and sets it to build-bench/tuq_cli.
bench_binary() {
  bin="${1:-}"
  if [ -z "$bin" ]; then
    bench_build
    bin=build-bench/tuq_cli
  fi
}
