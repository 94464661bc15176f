#!/usr/bin/env bash
# Installs what is missing, builds the desktop game, the ARM check and a sanitized build, and runs
# every test in one CTest run: the desktop's, the ARM build's under qemu-arm, and the sanitized
# build's (ASan + UBSan). Arguments go to CTest instead of the default `-LE soak`:
# `tools/test.sh -L soak` runs the minutes-long soak tests alone.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

tools/setup.sh test
tools/arm-sysroot.sh "$root/build-armel/sysroot"

cmake -S . -B build-armel -DCMAKE_TOOLCHAIN_FILE=cmake/armel-debian.cmake \
      -DARMEL_SYSROOT="$root/build-armel/sysroot/root" >/dev/null
cmake --build build-armel -j"$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCHARGE_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCHARGE_TESTS=ON \
      -DCHARGE_MORE_TESTS="$root/build-armel;$root/build-asan" >/dev/null
cmake --build build -j"$jobs"

[ $# -gt 0 ] || set -- -LE soak
cd build
ctest --output-on-failure -j"$jobs" "$@"
