#!/usr/bin/env bash
# What a frame costs on the handheld's processor: frame_count, built by the handheld's own toolchain
# for -mcpu=arm920t, run under qemu-arm -cpu ti925t (the ARM920T's architecture, ARMv4T) with a
# counting plugin (bench/count_plugin.c, built against the plugin header of Debian's qemu source).
# The game's frame and the bare loop of the same library calls each run at two lengths; the
# difference divided by the frames between them is the cost of one frame, with start-up gone.
# Prints instructions, loads, stores and bytes per frame, game / bare, and the share of the game's
# own functions; then the frame rate modelled from those counts (see docs/performance.md).
#
# Usage: tools/handheld/arm-frame-cost.sh [RELEASE_TREE]   (default build-gp2x-release, which tools/test.sh
#        builds; about 30 s)
set -euo pipefail
case "${1:-}" in -h | --help) sed -n '2,/^set -e/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
cd "$(dirname "$0")/../.."
root=$PWD
tree=$(realpath "${1:-build-gp2x-release}")
short=200 long=1200
if [ ! -x "$tree/bench/frame_count" ]; then
    echo "no $tree/bench/frame_count: build the handheld release first (tools/test.sh does)" >&2
    exit 1
fi
prefix=$(sed -n 's/^GP2X_PREFIX:[A-Z]*=\(.*\)$/\1/p' "$tree/CMakeCache.txt")
work=$root/build-arm-frame-cost
mkdir -p "$work"

echo "== the plugin header from Debian's qemu source, and the counting plugin (log: $work/plugin.log)" >&2
tools/quality/debian-source.sh qemu "$work/qemu-source" include/qemu/qemu-plugin.h >"$work/plugin.log" 2>&1
gcc -O2 -shared -fPIC -Wall -Wextra -I"$work/qemu-source/src/include/qemu" -o "$work/libcount_plugin.so" \
    bench/count_plugin.c >>"$work/plugin.log" 2>&1

# The game's own functions in the linked frame_count: those its own objects define.
own=$("${prefix}nm" --defined-only "$tree"/CMakeFiles/{gpio_pad,game}.dir/src/*.o |
      awk '$2 ~ /^[Tt]$/ { print $3 }' | sort -u)
"${prefix}nm" -S --defined-only "$tree/bench/frame_count" | awk -v own="$own" '
    function hex(text,    value, i) {
        value = 0
        for (i = 1; i <= length(text); i++) value = value * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
        return value
    }
    BEGIN { n = split(own, names, "\n"); for (i = 1; i <= n; i++) mine[names[i]] = 1 }
    NF == 4 && ($3 == "T" || $3 == "t") && ($4 in mine) { printf "%x %x\n", hex($1), hex($1) + hex($2) }' \
    >"$work/own-ranges"
[ -s "$work/own-ranges" ] || { echo "none of the game's functions found in frame_count" >&2; exit 1; }

# count KIND FRAMES: runs frame_count under the plugin; leaves the figures in $work/KIND-FRAMES.
count() {
    (cd "$root" && qemu-arm -cpu ti925t \
        -plugin "$work/libcount_plugin.so,out=$work/$1-$2,ranges=$work/own-ranges" "$tree/bench/frame_count" "$1" "$2")
}
echo "== counting $short and $long frames of the game and of the bare loop under qemu-arm -cpu ti925t" >&2
for kind in game bare; do
    for frames in $short $long; do
        count "$kind" "$frames"
    done
done

awk -v short=$short -v long=$long -v dir="$work" '
    function figure(file, name,    line, parts) {
        while ((getline line < file) > 0) { split(line, parts, " "); if (parts[1] == name) { close(file); return parts[2] } }
        close(file); return -1
    }
    function per(kind, name) { return (figure(dir "/" kind "-" long, name) - figure(dir "/" kind "-" short, name)) / (long - short) }
    BEGIN {
        split("instructions loads stores load_bytes store_bytes", names, " ")
        printf "%-22s %14s %14s %10s\n", "per frame", "game", "bare loop", "game/bare"
        for (i = 1; i <= 5; i++) {
            g = per("game", names[i]); b = per("bare", names[i])
            printf "%-22s %14.0f %14.0f %10.4f\n", names[i], g, b, g / b
        }
        own = per("game", "own_instructions"); all = per("game", "instructions")
        printf "the game'"'"'s own code: %.0f instructions per frame, %.3f%% of the frame\n", own, 100 * own / all
        # The model (docs/performance.md): time in the core, instructions x CPI at 200 MHz, and in
        # memory, five full-screen passes of 16-bit pixels that a 16 KB cache cannot hold; low and
        # middle add them, high lets the write buffer hide the memory behind the core.
        core_instructions = all
        pixels = 320 * 240 * 2 * 5
        split("low middle high", cases, " ")
        split("2.0 1.5 1.2", cpi, " "); split("60 100 160", bandwidth, " "); split("0 0 1", overlap, " ")
        printf "\nmodelled frame rate on a 200 MHz ARM920T (a model, not a measurement):\n"
        for (i = 1; i <= 3; i++) {
            core = core_instructions * cpi[i] / 200e6; memory = pixels / (bandwidth[i] * 1e6)
            seconds = overlap[i] ? (core > memory ? core : memory) : core + memory
            printf "  %-6s CPI %.1f, %3d MB/s%s: %4.0f frames/s; lamps 2-7 after %s s of B in green\n", cases[i], cpi[i],
                   bandwidth[i], overlap[i] ? ", overlapped" : "", 1 / seconds, lamps(seconds)
        }
    }
    function lamps(seconds,    text, k) {
        text = ""
        for (k = 1; k <= 6; k++) text = text sprintf("%s%.1f", k > 1 ? ", " : "", 200 * k * seconds)
        return text
    }'
