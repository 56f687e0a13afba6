#!/usr/bin/env bash
# Runs one fuzz target under libFuzzer for a while:
#   scripts/fuzz.sh TARGET SECONDS     (scripts/fuzz.sh list: the targets)
# Builds the targets with clang in build/fuzz (every module instrumented),
# starts from the kept inputs of tests/fuzz/corpus/TARGET and leaves what it
# finds in build/fuzz/corpus/TARGET (new inputs) and build/fuzz/artifacts/
# (an input that broke a promise: copy it into tests/fuzz/corpus/TARGET so
# the suite replays it from then on).
#   scripts/fuzz.sh check              compiles every source of the fuzz build
# with clang without generating code: the quick proof, run by CI, that the
# campaign still builds with the clang Debian ships.
set -euo pipefail
cd "$(dirname "$0")/.."
TARGETS=$(sed -n '/^set(BK_FUZZ_TARGETS/,/)/p' tests/fuzz/CMakeLists.txt | tr -d '()' | sed 's/^setBK_FUZZ_TARGETS//' | xargs)
if [ "${1:-}" = "list" ] || { [ "${1:-}" != "check" ] && [ $# -lt 2 ]; }; then
  echo "Uso: scripts/fuzz.sh OBJETIVO SEGUNDOS   (o scripts/fuzz.sh check)"
  echo "Objetivos: $TARGETS"
  [ "${1:-}" = "list" ] && exit 0 || exit 2
fi
TARGET=$1
if [ "$TARGET" != "check" ]; then
  case " $TARGETS " in *" $TARGET "*) ;; *) echo "Objetivo desconocido: $TARGET (objetivos: $TARGETS)"; exit 2;; esac
fi
./scripts/bootstrap.sh --fuzz

# The campaign builds one static library per module, so a target builds only
# the modules it links. The check compiles the same sources with the same
# clang in the suite's batches, which parse each header once per batch.
configure() {
  if [ ! -f "$1/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBK_FUZZ=ON \
      -DBK_TESTS=OFF -DBK_BENCH=OFF -DBK_ONE_LIBRARY="$2" >/dev/null
  fi
}
if [ "$TARGET" = "check" ]; then BUILD=build/fuzz-check; configure "$BUILD" ON
else BUILD=build/fuzz; configure "$BUILD" OFF; fi

if [ "$TARGET" = "check" ]; then
  # The generated sources (moc) first, each target's own step alone (ninja
  # would build every library a target links before its moc), then each
  # source's own compile line, syntax only (the fuzz targets share sources:
  # each is parsed once).
  moc() { (eval "$(ninja -C "$1" -t commands "$2" | tail -1)") >/dev/null; }
  export -f moc
  ninja -C "$BUILD" -t targets all | grep -oE '^[A-Za-z0-9_]+_autogen:' | tr -d ':' | sort -u \
    | xargs -P "$(nproc)" -n1 bash -c 'moc "$0" "$1"' "$BUILD"
  ninja -C "$BUILD" -t targets all | grep -oE '^[^: ]+\.(cpp|cxx)\.o' | grep -v '_autogen/' | sort -u \
    | awk -F/ '/^tests\/fuzz\// { if (seen[$NF]++) next } { print }' > "$BUILD/check_objects.txt"
  check() {
    local cmd
    cmd=$(ninja -C "$1" -t commands "$2" | tail -1 | sed -E 's/ -o [^ ]+/ -fsyntax-only/; s/ -MD / /; s/ -M[TF] [^ ]+//g')
    mkdir -p "$(dirname "$1/$2")"
    (cd "$1" && eval "$cmd" >"$2.check.log" 2>&1) || { echo "== $2"; grep -E 'error:' "$1/$2.check.log" | head -20; exit 1; }
  }
  export -f check
  if xargs -P "$(nproc)" -n1 bash -c 'check "$0" "$1"' "$BUILD" < "$BUILD/check_objects.txt"; then
    echo "La compilación de fuzzing compila con $(clang++ --version | head -1)."
  else
    echo "La compilación de fuzzing no compila con clang."; exit 1
  fi
  exit 0
fi

SECONDS_TO_RUN=$2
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
