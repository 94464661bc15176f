#!/usr/bin/env bash
# Installs what is missing, builds the desktop game and the ARM check, and runs every test in one
# CTest run: the desktop's tests, and the ARM build's under qemu-arm.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

tools/setup.sh test
tools/arm-sysroot.sh "$root/build-armel/sysroot"

cmake -S . -B build-armel -DCMAKE_TOOLCHAIN_FILE=cmake/armel-debian.cmake \
      -DARMEL_SYSROOT="$root/build-armel/sysroot/root" >/dev/null
cmake --build build-armel -j"$jobs"

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCHARGE_MORE_TESTS="$root/build-armel" >/dev/null
cmake --build build -j"$jobs"

cd build
ctest --output-on-failure -j"$jobs"
