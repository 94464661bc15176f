#!/usr/bin/env bash
# Peak memory of the running game: its maximum resident size (/usr/bin/time -v), and with heaptrack
# its peak heap, split into what the game's own code asked for and what the library took itself.
# Each run holds F for a second, then ESC.
#
# Usage: tools/quality/memory.sh
set -euo pipefail
case "${1:-}" in -h | --help) sed -n '2,/^set -e/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
cd "$(dirname "$0")/../.."
tools/build.sh perf charge
. tools/lib/headless.sh
start_headless
out=$(mktemp -d)

play() {
    "$@" &
    local pid=$!
    sleep 2
    hold_key f 1
    hold_key Escape 0.3
    wait "$pid"
}

play /usr/bin/time -v -o "$out/time" build/charge 1000 2>/dev/null
play heaptrack -o "$out/heap" build/charge 1000 >/dev/null 2>&1
heap=$(ls "$out"/heap.*) # .zst or .gz, depending on the compressors at hand
heaptrack_print --print-flamegraph "$out/peak" --flamegraph-cost-type peak "$heap" >/dev/null 2>&1
heaptrack_print --print-flamegraph "$out/leak" --flamegraph-cost-type leaked "$heap" >/dev/null 2>&1

grep "Maximum resident set size" "$out/time"
# A folded stack that passes through the game's code is the game's own allocation.
own='Game::|GpioPad::'
awk -v own="$own" '{ n = $NF; all += n; if ($0 ~ own) mine += n }
    END { printf "peak heap: %.0f KiB, of it the game'"'"'s own: %.0f KiB\n", all / 1024, mine / 1024 }' "$out/peak"
awk -v own="$own" '$0 ~ own { mine += $NF } END { printf "left allocated at exit by the game: %d bytes\n", mine }' "$out/leak"
rm -rf "$out"
