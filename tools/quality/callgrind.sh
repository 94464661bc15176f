#!/usr/bin/env bash
# Counts the instructions of a fixed number of whole frames (input, draw, present on a memory
# screen) with callgrind, and the share of them spent in the game's own functions.
#
# Usage: tools/quality/callgrind.sh [FRAMES]   (default 1000)
set -euo pipefail
case "${1:-}" in -h | --help) sed -n '2,/^set -e/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
cd "$(dirname "$0")/../.."
tools/build.sh perf frame_bench
frames=${1:-1000}
out=$(mktemp)
trap 'rm -f "$out"' EXIT

valgrind --tool=callgrind --callgrind-out-file="$out" --collect-atstart=no \
         --toggle-collect='*runFrames*' build/bench/frame_bench --frames "$frames" >/dev/null 2>&1
callgrind_annotate --inclusive=no --threshold=100 "$out" 2>/dev/null | awk -v frames="$frames" '
    function count(s) { gsub(",", "", s); return s + 0 }
    /PROGRAM TOTALS/ { total = count($1) }
    /^-- (Auto|User)-annotated source/ { done = 1 }
    !done && match($0, / src\/.*/) {
        name = substr($0, RSTART + 1)
        sub(/ \[.*$/, "", name)
        own += count($1)
        printf "  %-44s %8.1f per frame\n", name, count($1) / frames
    }
    END {
        printf "instructions per frame: %.0f, of them the game'"'"'s own: %.0f (%.3f%%)\n",
               total / frames, own / frames, 100 * own / total
    }'
