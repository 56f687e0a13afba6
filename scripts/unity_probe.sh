#!/usr/bin/env bash
# Compiles every unity batch of a configured build folder syntax-only and prints
# the errors, so a source that clashes with another of its batch can be listed
# in cmake/lean_build.cmake. Usage: scripts/unity_probe.sh [build folder] [jobs]
set -euo pipefail
BUILD=${1:-build/test}
JOBS=${2:-$(nproc)}
ninja -C "$BUILD" -t targets all | grep -o '^[^:]*Unity/unity_[^/ :]*_cxx\.cxx\.o' | sort -u > "$BUILD/unity_batches.txt"
# Generated headers (moc) must exist before a batch can be parsed.
ninja -C "$BUILD" $(sed -E 's#^(.*/)?CMakeFiles/([^/]+)\.dir/.*#\2_autogen#' "$BUILD/unity_batches.txt" | sort -u) >/dev/null
probe() {
  local cmd
  cmd=$(ninja -C "$1" -t commands "$2" | tail -1 | sed -E 's/ -o [^ ]+/ -fsyntax-only/; s/ -MD / /; s/ -M[TF] [^ ]+//g')
  (cd "$1" && eval "$cmd" >"$2.probe.log" 2>&1) || { echo "== $2"; grep -E 'error:' "$1/$2.probe.log" | head -20; }
}
export -f probe
xargs -P "$JOBS" -n1 bash -c 'probe "$0" "$1"' "$BUILD" < "$BUILD/unity_batches.txt"
