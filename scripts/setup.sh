#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing; silent when none is) and
# builds the release configuration into build/. Extra arguments go to the CMake configure step.
# TUQ_EXTRA_PACKAGES adds space-separated packages to install (the test run's browser);
# TUQ_BUILD_TARGET builds one target instead of everything (the example builds only the program).
# TUQ_PROGRAM_ONLY=1 (the example) installs only what the program needs, and configures a new
# build directory without the tests, whose packages it would otherwise need; a build directory
# already configured keeps its settings.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake make g++ libeigen3-dev libcli11-dev libfmt-dev nlohmann-json3-dev libxxhash-dev
          zlib1g-dev libzstd-dev)
build_dir="${TUQ_BUILD_DIR:-build}"
configure=()
if [ "${TUQ_PROGRAM_ONLY:-}" = 1 ]; then
  if [ ! -f "$build_dir/CMakeCache.txt" ]; then configure=(-DTUQ_BUILD_TESTS=OFF); fi
else
  # The Python module (-DTUQ_BUILD_PYTHON=ON) builds with pybind11 for the system's python3 and
  # runs with its numpy, pandas and scikit-learn; its tests with pytest.
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev libfast-float-dev libopenmpi-dev openmpi-bin
             pybind11-dev python3-pybind11 python3-dev python3-numpy python3-pandas python3-sklearn
             python3-pytest)
fi
read -r -a extra_packages <<<"${TUQ_EXTRA_PACKAGES:-}"
packages+=("${extra_packages[@]}")
./scripts/install_packages.sh "${packages[@]}"

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "${configure[@]}" "$@" >/dev/null
target=()
if [ -n "${TUQ_BUILD_TARGET:-}" ]; then target=(--target "$TUQ_BUILD_TARGET"); fi
cmake --build "$build_dir" -j "$(nproc)" "${target[@]}" >/dev/null
