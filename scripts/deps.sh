#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need.
# Only missing packages are installed; the package index is refreshed once.
set -euo pipefail

PACKAGES=(
  build-essential dpkg-dev cmake ninja-build pkg-config git clang libclang-rt-14-dev clang-format-14 clang-tidy-14
  qtbase5-dev libqt5serialport5-dev libqt5svg5-dev qt5-image-formats-plugins qtmultimedia5-dev
  libqt5charts5-dev
  libsqlite3-dev sqlite3 libcurl4-openssl-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev libfreexl-dev
  openssl ca-certificates python3
  xvfb xauth fonts-wqy-zenhei imagemagick librsvg2-bin
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  echo "deps: installing ${missing[*]}"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
