#!/usr/bin/env bash
# Installs what is missing, builds the desktop game, the ARM check, a sanitized build and a
# rehearsal of the handheld's own build, and runs every test in one CTest run: the desktop's, the
# ARM build's under qemu-arm, the sanitized build's (ASan + UBSan) and the rehearsal's checks.
# Arguments go to CTest instead of the default `-LE soak`: `tools/test.sh -L soak` runs the
# minutes-long soak tests alone. Each stage says what it does in one line; build output goes to
# build-logs/ and is shown only when its stage fails; of the test run, only failures with their
# output, skips with their reasons and CTest's summary are shown.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
logs=$root/build-logs
mkdir -p "$logs"

# stage NAME WHAT COMMAND...: one line saying what runs; its output goes to a log, shown on failure.
stage() {
    local name=$1 what=$2
    shift 2
    echo "== $what"
    if ! "$@" >"$logs/$name.log" 2>&1; then
        tail -n 40 "$logs/$name.log"
        echo "failed: $what (whole log: $logs/$name.log)"
        exit 1
    fi
}

# configure DIR [TOOLCHAIN_FILE] CMAKE_ARGS...: the toolchain is named only when the tree is new,
# since CMake takes it only then.
configure() {
    local dir=$1 toolchain=$2
    shift 2
    [ -f "$dir/CMakeCache.txt" ] || [ -z "$toolchain" ] || set -- -DCMAKE_TOOLCHAIN_FILE="$toolchain" "$@"
    cmake -S . -B "$dir" "$@"
}

build_armel() {
    tools/arm-sysroot.sh "$root/build-armel/sysroot"
    configure build-armel cmake/armel-debian.cmake -DARMEL_SYSROOT="$root/build-armel/sysroot/root"
    cmake --build build-armel -j"$jobs"
}

build_asan() {
    configure build-asan "" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCHARGE_SANITIZE=ON
    cmake --build build-asan -j"$jobs"
}

# The handheld's build as a packager runs it, from a clean tree, with the stand-in toolchain.
rehearse_gp2x() {
    rm -rf build-gp2x
    configure build-gp2x cmake/gp2x.cmake -DGP2X_PREFIX="$root/build-gp2x-standin/bin/arm-rehearsal-linux-"
    cmake --build build-gp2x -j"$jobs" --target package-gp2x
}

build_desktop() {
    configure build "" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCHARGE_TESTS=ON \
        -DCHARGE_MORE_TESTS="$root/build-armel;$root/build-asan" -DCHARGE_GP2X_REHEARSAL="$root/build-gp2x"
    cmake --build build -j"$jobs"
}

stage setup "installing the Debian packages still missing" tools/setup.sh test
stage armel "building the ARM check (build-armel, Debian's armel Allegro under qemu-arm)" build_armel
stage asan "building with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan)" build_asan
stage gp2x-standin "making the stand-in handheld toolchain and its static Allegro (build-gp2x-standin)" \
    tools/gp2x-standin.sh "$root/build-gp2x-standin"
stage gp2x "rehearsing the handheld build with cmake/gp2x.cmake (build-gp2x)" rehearse_gp2x
stage desktop "building the desktop game and its tests (build)" build_desktop

[ $# -gt 0 ] || set -- -LE soak
echo "== running the tests (console log: $logs/ctest.log)"
cd build
status=0
ctest --output-on-failure -j"$jobs" "$@" >"$logs/ctest.log" 2>&1 || status=$?
awk -f "$root/tools/ctest-summary.awk" Testing/Temporary/LastTest.log "$logs/ctest.log"
exit $status
