#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing; silent when none is) and
# builds the release configuration into build/. Extra arguments go to the CMake configure step.
# TUQ_EXTRA_PACKAGES adds space-separated packages to install (the test run's browser);
# TUQ_BUILD_TARGET builds one target instead of everything (the example builds only the program).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake make g++ libeigen3-dev libcli11-dev libfmt-dev libgtest-dev libgmock-dev
          libbenchmark-dev nlohmann-json3-dev libxxhash-dev
          zlib1g-dev libzstd-dev libopenmpi-dev openmpi-bin)
read -r -a extra_packages <<<"${TUQ_EXTRA_PACKAGES:-}"
packages+=("${extra_packages[@]}")
./scripts/install_packages.sh "${packages[@]}"

build_dir="${TUQ_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
target=()
if [ -n "${TUQ_BUILD_TARGET:-}" ]; then target=(--target "$TUQ_BUILD_TARGET"); fi
cmake --build "$build_dir" -j "$(nproc)" "${target[@]}" >/dev/null
