#!/usr/bin/env bash
# Shared first step of run.sh and test.sh: install the Debian packages the build
# needs (only those missing, one apt-get update at most), configure, build.
#
# BB_SETUP_MODE=run (run.sh) installs only what building and running the
# program needs; the default, "test" (test.sh, the sanitizer build), adds what
# the tests and benchmarks use and configures them. The Free Pascal compiler
# is installed by neither: see the header of tools/pascal_reference.pas.
set -euo pipefail
cd "$(dirname "$0")/.."

MODE="${BB_SETUP_MODE:-test}"
RUN_PACKAGES="cmake ninja-build ccache g++ lld pkg-config qt6-base-dev libxcb1-dev zlib1g-dev libjpeg-dev
  libunicorn-dev libffi-dev fonts-liberation"
TEST_PACKAGES="libgtest-dev libgmock-dev libbenchmark-dev binutils libcapstone-dev python3
  libmuparser-dev libsqlite3-dev zip unzip python3-dbfread shapelib python3-crcmod python3-shapely libboost-dev
  libjpeg-turbo-progs gnumeric qpdf poppler-utils emf2svg python3-pil libcairo2-dev zbar-tools liblua5.4-dev
  xvfb xauth libx11-dev libxtst-dev openbox acl"

PACKAGES="$RUN_PACKAGES"
[ "$MODE" = "run" ] || PACKAGES="$PACKAGES $TEST_PACKAGES"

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
# The program's build configures without the test packages; a build folder
# that run.sh configured first is configured again for the tests.
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  if [ "$MODE" = "run" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DBB_TESTS=OFF -DBB_BENCH=OFF ${CMAKE_ARGS:-}
  else
    cmake -S . -B "$BUILD_DIR" -G Ninja -DBB_TESTS=ON -DBB_BENCH=ON ${CMAKE_ARGS:-}
  fi
elif [ "$MODE" != "run" ] && ! grep -q '^BB_TESTS:BOOL=ON$' "$BUILD_DIR/CMakeCache.txt"; then
  cmake -S . -B "$BUILD_DIR" -DBB_TESTS=ON -DBB_BENCH=ON ${CMAKE_ARGS:-}
fi
# With no target named, the test set-up also builds the benchmarks, which the
# default target leaves out.
if [ $# -eq 0 ] && [ "$MODE" != "run" ] && grep -q '^BB_BENCH:BOOL=ON$' "$BUILD_DIR/CMakeCache.txt"; then
  set -- --target all benchmarks
fi
cmake --build "$BUILD_DIR" "$@"
