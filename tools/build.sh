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
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCHARGE_TESTS="$tests" >/dev/null
cmake --build build -j"$(nproc)" --target "$@" >/dev/null
