#!/usr/bin/env bash
# Shared first step of run.sh and test.sh: install the Debian packages the build
# needs (only those missing, one apt-get update at most), configure once, build.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES="cmake ninja-build ccache g++ pkg-config qt6-base-dev zlib1g-dev libjpeg-dev
  libunicorn-dev libffi-dev libgtest-dev libbenchmark-dev fonts-liberation binutils
  libcapstone-dev python3 libmuparser-dev libsqlite3-dev fpc"

missing=()
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

BUILD_DIR="${BUILD_DIR:-build}"
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja ${CMAKE_ARGS:-}
fi
cmake --build "$BUILD_DIR" "$@"
