#!/usr/bin/env bash
# Runs one fuzz target under libFuzzer for a while:
#   scripts/fuzz.sh TARGET SECONDS     (scripts/fuzz.sh list: the targets)
# Builds the targets with clang in build/fuzz (every module instrumented),
# starts from the kept inputs of tests/fuzz/corpus/TARGET and leaves what it
# finds in build/fuzz/corpus/TARGET (new inputs) and build/fuzz/artifacts/
# (an input that broke a promise: copy it into tests/fuzz/corpus/TARGET so
# the suite replays it from then on).
set -euo pipefail
cd "$(dirname "$0")/.."
TARGETS=$(sed -n '/^set(BK_FUZZ_TARGETS/,/)/p' tests/fuzz/CMakeLists.txt | tr -d '()' | sed 's/^setBK_FUZZ_TARGETS//' | xargs)
if [ "${1:-}" = "list" ] || [ $# -lt 2 ]; then
  echo "Uso: scripts/fuzz.sh OBJETIVO SEGUNDOS"
  echo "Objetivos: $TARGETS"
  [ "${1:-}" = "list" ] && exit 0 || exit 2
fi
TARGET=$1
SECONDS_TO_RUN=$2
case " $TARGETS " in *" $TARGET "*) ;; *) echo "Objetivo desconocido: $TARGET (objetivos: $TARGETS)"; exit 2;; esac
command -v clang++ >/dev/null || { echo "Hace falta clang (paquetes clang y libclang-rt-dev)"; exit 2; }

BUILD=build/fuzz
# One static library per module: a target builds only the modules it links.
if [ ! -f "$BUILD/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBK_FUZZ=ON \
    -DBK_TESTS=OFF -DBK_BENCH=OFF -DBK_ONE_LIBRARY=OFF >/dev/null
fi
${BK_BUILD_WRAPPER:-} cmake --build "$BUILD" -j"${BK_FUZZ_JOBS:-$(nproc)}" --target "fuzz_$TARGET"

CORPUS="$BUILD/corpus/$TARGET"
ARTIFACTS="$BUILD/artifacts/$TARGET/"
mkdir -p "$CORPUS" "$ARTIFACTS"
export QT_QPA_PLATFORM=offscreen LANG=es_AR.UTF-8 LC_ALL=es_AR.UTF-8
# Qt keeps some objects for the whole process: leaks are looked for by the suite.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$BUILD/tests/fuzz/fuzz_$TARGET" -max_total_time="$SECONDS_TO_RUN" -print_final_stats=1 \
  -max_len=4096 -timeout=10 -artifact_prefix="$ARTIFACTS" "$CORPUS" "tests/fuzz/corpus/$TARGET"
