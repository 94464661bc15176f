#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test in one CTest run: the desktop
# game's, the ARM check's under qemu-arm (build-armel), the sanitized build's (build-asan), and the
# checks of the handheld release (gp2x:), which the handheld's own toolchain builds into
# build-gp2x-release/ when its sources are at ../shared/open2x/, with the release booted on the
# emulated handheld (qemu-system-arm; its kernel is built once per machine).
#
# Each stage says what it does in one line; its output goes to build-logs/ and is shown only when it
# fails. Of the test run, each failure with its output, each skip with its reason, CTest's summary
# and a line per group of tests are shown (the whole run is in build-logs/ctest.log).
#
# Usage: tools/test.sh [CTEST_ARGS...]
#   with no arguments, every test but the soak (-LE soak); tools/test.sh -L soak runs the soak alone
#   CHARGE_OPEN2X_ARCHIVE   the handheld toolchain's sources, if not at ../shared/open2x/
set -euo pipefail
case "${1:-}" in -h | --help) sed -n '2,/^set -e/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
logs=$root/build-logs
mkdir -p "$logs"

source tools/lib/logged.sh
# stage NAME WHAT COMMAND...: one line saying what runs; its output goes to build-logs/NAME.log,
# shown on failure.
stage() { logged == "$logs/$1.log" "${@:2}"; }

# configure DIR [TOOLCHAIN_FILE] CMAKE_ARGS...: the toolchain is named only when the tree is new,
# since CMake takes it only then.
configure() {
    local dir=$1 toolchain=$2
    shift 2
    [ -f "$dir/CMakeCache.txt" ] || [ -z "$toolchain" ] || set -- -DCMAKE_TOOLCHAIN_FILE="$toolchain" "$@"
    cmake -S . -B "$dir" "$@"
}

build_armel() {
    tools/handheld/toolchain/arm-sysroot.sh "$root/build-armel/sysroot"
    configure build-armel cmake/armel-debian.cmake -DARMEL_SYSROOT="$root/build-armel/sysroot/root"
    cmake --build build-armel -j"$jobs"
}

build_asan() {
    configure build-asan "" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCHARGE_SANITIZE=ON
    cmake --build build-asan -j"$jobs"
}

# The release as a packager builds it, in a tree of the test command's own (build-gp2x/ is the
# packager's and is never touched here).
build_release() {
    # A tree configured with another toolchain cannot change its compiler: start it afresh.
    if [ -f build-gp2x-release/CMakeCache.txt ] &&
        ! grep -qxF "set(CMAKE_CXX_COMPILER \"$open2x/bin/arm-open2x-linux-g++\")" \
            build-gp2x-release/CMakeFiles/*/CMakeCXXCompiler.cmake 2>/dev/null; then
        rm -rf build-gp2x-release
    fi
    configure build-gp2x-release cmake/gp2x.cmake -DGP2X_PREFIX="$open2x/bin/arm-open2x-linux-"
    cmake --build build-gp2x-release -j"$jobs"
    cmake --build build-gp2x-release --target package-gp2x
}

build_desktop() {
    configure build "" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCHARGE_TESTS=ON \
        -DCHARGE_MORE_TESTS="$root/build-armel;$root/build-asan" -DCHARGE_GP2X_RELEASE="$release" \
        -DCHARGE_OPEN2X="$open2x" -DCHARGE_EMULATOR="$emulator"
    cmake --build build -j"$jobs"
}

stage setup "installing the Debian packages still missing" tools/setup.sh test
if [ -f "${CHARGE_OPEN2X_KERNEL_ARCHIVE:-$root/../shared/open2x/open2x-kernel-src.tar.xz}" ]; then
    # It needs none of the other builds: it goes on beside them, and the emulated handheld's stage
    # waits for it.
    echo "== QEMU with the GP2X board, beside the builds that follow (log: $logs/gp2x-qemu-beside.log)"
    tools/handheld/emulator/qemu.sh >"$logs/gp2x-qemu-beside.log" 2>&1 &
fi
stage armel "building the ARM check (build-armel, Debian's armel Allegro under qemu-arm)" build_armel
stage asan "building with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan)" build_asan

open2x="" release="" emulator=""
echo "== the handheld's toolchain, Open2x's GCC 4.0.2, from its sources"
status=0
open2x=$(tools/handheld/toolchain/open2x-toolchain.sh) || status=$?
if [ "$status" -eq 3 ]; then
    open2x=""
    echo "   no toolchain sources: the gp2x: checks are skipped"
elif [ "$status" -ne 0 ]; then
    echo "failed: the handheld's toolchain (logs: $logs/open2x-*.log)"
    exit 1
else
    stage release "building the handheld release with it (build-gp2x-release)" build_release
    release=$root/build-gp2x-release
    echo "   the handheld release: build-gp2x-release/charge-gp2x.zip"
    echo "== the emulated handhelds: the release on the stand-in's SD card, and the GP2X board with the handheld's own kernels and SDL's own test programs (build-gp2x-release/emulator)"
    # The maker's kernel where its sources are there; its test is skipped, saying why, where not.
    kernels=open2x
    [ ! -f "${CHARGE_MAKER_KERNEL_ARCHIVE:-$root/../shared/open2x/maker-kernel-src.tar.xz}" ] || kernels=open2x,maker
    tools/handheld/emulated-handheld.sh make "$release/charge-gp2x.zip" "$release/emulator" --gp2x "$open2x" \
        --kernel "$kernels" --model f100,f200 --sdl ||
        { echo "failed: the emulated handheld (logs: $logs/emulator-*.log, $logs/gp2x-*.log)"; exit 1; }
    emulator=$release/emulator
fi
stage desktop "building the desktop game and its tests (build)" build_desktop

[ $# -gt 0 ] || set -- -LE soak
echo "== running the tests (console log: $logs/ctest.log)"
cd build
status=0
ctest --output-on-failure -j"$jobs" "$@" >"$logs/ctest.log" 2>&1 || status=$?
awk -f "$root/tools/lib/ctest-summary.awk" Testing/Temporary/LastTest.log "$logs/ctest.log"
exit $status
