#!/usr/bin/env bash
# Builds and runs the frame-cost benchmark: frames per second and game / bare-loop ratios.
# Arguments go to the benchmark (for example --benchmark_filter=Frame).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/build.sh perf frame_bench
exec build/bench/frame_bench "$@"
