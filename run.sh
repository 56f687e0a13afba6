#!/usr/bin/env bash
# Installs what is missing, builds the release configuration and starts the application.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/bootstrap.sh
BUILD=build/release
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target brenca-korvat
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No hay pantalla disponible: se inicia dentro de xvfb-run."
  exec xvfb-run -a "$BUILD/src/brenca-korvat" "$@"
fi
exec "$BUILD/src/brenca-korvat" "$@"
