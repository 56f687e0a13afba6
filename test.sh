#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (ASan + UBSan) and runs every test.
# The benchmarks are built by the release configuration, the one they are run in.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/bootstrap.sh
BUILD=build/test
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBK_SANITIZE=ON -DBK_WERROR=ON -DBK_ONE_LIBRARY=ON -DBK_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
# The suite runs in the locale of the shops' PCs.
export LANG=es_AR.UTF-8 LC_ALL=es_AR.UTF-8
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
# Only leaks inside Qt and the system libraries are suppressed, each with its reason.
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)" --timeout 600
