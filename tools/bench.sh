#!/usr/bin/env bash
# Builds and runs the benchmarks on this machine: the frame's cost (frames per second and game /
# bare-loop ratios, heap allocations per frame), then the game's cost while it plays at its pace
# (its CPU, its wakeups a frame and its unpaced frame's cost, at scales 1 and 3, on a private
# 1920 x 1080 Xvfb, with F held in green; about a minute).
#
# Usage: tools/bench.sh [frame|idle] [ARGS...]
#   frame [BENCHMARK_ARGS...]       the frame's cost alone (for example --benchmark_filter=Frame)
#   idle [--seconds N] [--game PATH]  the game at its pace alone; PATH measures another build of it
set -euo pipefail
case "${1:-}" in -h | --help) sed -n '2,/^set -e/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
cd "$(dirname "$0")/.."
which=${1:-both}
case "$which" in frame | idle) shift ;; *) which=both ;; esac
tools/build.sh perf frame_bench idle_bench charge
if [ "$which" != idle ]; then
    build/bench/frame_bench "$@"
fi
if [ "$which" != frame ]; then
    [ "$which" = idle ] || set --
    build/bench/idle_bench "$@"
fi
