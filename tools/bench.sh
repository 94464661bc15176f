#!/usr/bin/env bash
# Builds and runs the frame-cost benchmark on this machine: frames per second and game / bare-loop
# ratios, and heap allocations per frame.
#
# Usage: tools/bench.sh [BENCHMARK_ARGS...]   (for example --benchmark_filter=Frame)
set -euo pipefail
case "${1:-}" in -h | --help) sed -n '2,/^set -e/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
cd "$(dirname "$0")/.."
tools/build.sh perf frame_bench
exec build/bench/frame_bench "$@"
