#!/usr/bin/env bash
# Installs a package set (see tools/setup.sh) and builds targets in build/, with the tests and the
# benchmark only for the sets that need them.
#
# Usage: tools/build.sh play|screenshot|test|perf TARGET...
set -euo pipefail
case "${1:-}" in -h | --help) sed -n '2,/^set -e/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
    echo "usage: $0 play|screenshot|test|perf TARGET...: name a package set and at least one target" >&2
    exit 2
fi
set_name=$1
shift
tools/setup.sh "$set_name"
case "$set_name" in
    play | screenshot) tests=OFF ;;
    *) tests=ON ;;
esac
# A build/ copied along with the tree belongs to the tree it was made in, and CMake refuses it.
cached=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' build/CMakeCache.txt 2>/dev/null || true)
if [ -n "$cached" ] && [ "$cached" != "$PWD" ]; then
    echo "   build: build/ was made for $cached; making it again for this tree (its options start afresh)" >&2
    rm -rf build
fi
source tools/lib/logged.sh
mkdir -p build-logs
build() {
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCHARGE_TESTS="$tests" &&
        cmake --build build -j"$(nproc)" --target "$@"
}
first=""
[ -f build/CMakeCache.txt ] || first=", about a minute the first time"
logged build "$PWD/build-logs/build.log" "$* into build/$first" build "$@"
