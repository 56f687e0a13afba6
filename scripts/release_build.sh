#!/usr/bin/env bash
# Configures and builds the release configuration, the one the program is run
# from: plain Release, one static library per module, every file compiled on
# its own. ./run.sh builds the program with it and CI builds every target the
# same way, so what CI proves is what a shop builds.
#   scripts/release_build.sh                 every target (program, tests, benchmarks, tools)
#   scripts/release_build.sh TARGET ...      only those
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build/release
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$BUILD" -j"$(nproc)" "${targets[@]}"
