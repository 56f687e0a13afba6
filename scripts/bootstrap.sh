#!/usr/bin/env bash
# Installs every Debian package the build, the application and the tests need.
# Idempotent: apt is only called when something is missing.
set -euo pipefail

PACKAGES=(
  cmake g++ ninja-build ccache pkg-config git
  qt6-base-dev qt6-charts-dev qt6-svg-dev qcoro-qt6-dev libgl-dev
  libsqlite3-dev libssl-dev openssl libzint-dev libpoppler-qt6-dev
  libcpp-httplib-dev libgtest-dev libgmock-dev libbenchmark-dev libxxhash-dev
  xvfb xauth fonts-roboto fonts-material-design-icons-iconfont fonts-noto-color-emoji
  tesseract-ocr tesseract-ocr-spa poppler-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Instalando paquetes: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
