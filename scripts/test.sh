#!/usr/bin/env bash
# Sets up and builds with warnings as errors, checks the formatting, runs every test (the
# fuzz corpus replay among them), builds the MPI variant and runs its test, then runs every
# test again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
# The report test renders a page in headless Chromium and decodes its screenshot with zlib;
# the format check needs clang-format and git; the kill-during-write fault script, python3.
export TUQ_EXTRA_PACKAGES="chromium zlib1g-dev clang-format git python3"

strict=(-DTUQ_BUILD_TESTS=ON -DTUQ_WERROR=ON -DTUQ_BUILD_FUZZ=ON)
# The plain build also builds the Python module; ctest runs its pytest suite.
./scripts/setup.sh "${strict[@]}" -DTUQ_BUILD_PYTHON=ON
./scripts/check_format.sh
ctest --test-dir build --output-on-failure -j "$jobs"

# The MPI build: the program only, and its one test, which compares the documents of 1 to 4
# processes with those of the build above.
cmake -S . -B build-mpi -DCMAKE_BUILD_TYPE=Release -DTUQ_MPI=ON -DTUQ_BUILD_TESTS=OFF \
  -DTUQ_WERROR=ON -DTUQ_REFERENCE_CLI="$PWD/build/tuq_cli"
cmake --build build-mpi --target tuq_cli -j "$jobs"
ctest --test-dir build-mpi --output-on-failure

TUQ_BUILD_DIR=build-sanitize ./scripts/setup.sh "${strict[@]}" -DTUQ_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
