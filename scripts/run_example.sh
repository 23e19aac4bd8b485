#!/usr/bin/env bash
# Sets up and builds the program alone (only its packages; the test command builds the rest),
# then clusters the bundled example buildings into four groups, rated by annual consumption
# (rating 1 = the largest users).
set -euo pipefail
cd "$(dirname "$0")/.."
TUQ_PROGRAM_ONLY=1 TUQ_BUILD_TARGET=tuq_cli ./scripts/setup.sh
exec ./build/tuq_cli cluster -i examples/buildings.csv -c 4 --sort-by annual_consumption "$@"
