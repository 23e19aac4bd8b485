#!/usr/bin/env bash
# Sets up and builds, runs every test, then runs them again under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
# The report test renders a page in headless Chromium and decodes its screenshot with zlib.
export TUQ_EXTRA_PACKAGES="chromium zlib1g-dev"

./scripts/setup.sh -DTUQ_BUILD_TESTS=ON
ctest --test-dir build --output-on-failure -j "$jobs"

TUQ_BUILD_DIR=build-sanitize ./scripts/setup.sh -DTUQ_BUILD_TESTS=ON -DTUQ_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
