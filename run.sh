#!/usr/bin/env bash
# Installs what is missing, builds the release configuration and starts the application.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/bootstrap.sh
./scripts/release_build.sh brenca-korvat
PROGRAM=build/release/src/brenca-korvat
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No hay pantalla disponible: se inicia dentro de xvfb-run."
  exec xvfb-run -a "$PROGRAM" "$@"
fi
exec "$PROGRAM" "$@"
