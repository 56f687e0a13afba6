#!/usr/bin/env bash
# Installs every Debian package the build, the application and the tests need.
# Idempotent: apt is only called when something is missing.
#   scripts/bootstrap.sh          what the program and the suite need
#   scripts/bootstrap.sh --fuzz   and clang with its runtime, for the fuzz build
set -euo pipefail

PACKAGES=(
  cmake g++ ninja-build ccache pkg-config git
  qt6-base-dev qt6-charts-dev qt6-svg-dev qcoro-qt6-dev libgl-dev
  libsqlite3-dev libssl-dev openssl libzint-dev libpoppler-qt6-dev
  libcpp-httplib-dev libgtest-dev libgmock-dev libbenchmark-dev libxxhash-dev
  libxcb1-dev xvfb xauth openbox xdotool x11-utils fonts-roboto fonts-material-design-icons-iconfont fonts-noto-color-emoji
  tesseract-ocr tesseract-ocr-spa poppler-utils zbar-tools
  locales qt6-translations-l10n
  libqt6opengl6-dev
  qt6-multimedia-dev
)
if [ "${1:-}" = "--fuzz" ]; then
  PACKAGES+=(clang libclang-rt-dev)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

if [ ${#missing[@]} -gt 0 ]; then
  echo "Instalando paquetes: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Shop PCs run in Spanish of Argentina; the tests run there too.
if ! locale -a 2>/dev/null | grep -qi '^es_AR\.utf-\?8$'; then
  echo "Generando la configuración regional es_AR.UTF-8"
  $SUDO sed -i 's/^# *\(es_AR\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^es_AR.UTF-8 UTF-8' /etc/locale.gen || echo 'es_AR.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi
