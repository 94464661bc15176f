#!/usr/bin/env bash
# What a frame costs on the handheld's processor, and the frame rate a cycle model gives it.
# frame_count and blit_count, built by the handheld's own toolchain for -mcpu=arm920t, run under
# qemu-arm -cpu ti925t (the ARM920T's architecture, ARMv4T) with a counting plugin
# (count_plugin.c here, built against the plugin header of Debian's qemu source):
#   - the game's frame pipeline and the bare loop of the same library calls, each at two lengths;
#     the difference divided by the frames between them is one frame, with start-up gone. Printed:
#     instructions, loads, stores and their bytes per frame, game / bare, the share of the game's
#     own functions, and the game's instructions by class with the core's cycles for each;
#   - the model: the core's cycles from the ARM9TDMI's timing table, a data cache, line fills from
#     SDRAM at FILL cycles (an assumption: 24 to 40, 32 in the middle), a write buffer, and the
#     uncached, unbuffered screen, whose cost for a word written is fitted to the published blit
#     (7.3 to 7.7 ms for 320 x 240 at 200 MHz) by running blit_count, a model of that blit, under
#     the same plugin. Printed: the fitted word cost, the game's frame rate and the time a climb to
#     the fanfare takes, each in the middle and over the range the measurement and FILL allow
#     (docs/performance.md).
#
# Usage: tools/handheld/model/arm-frame-cost.sh [RELEASE_TREE]   (default build-gp2x-release, which
#        tools/test.sh builds; about 30 s)
set -euo pipefail
case "${1:-}" in -h | --help) sed -n '2,/^set -e/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
cd "$(dirname "$0")/../../.."
root=$PWD
tree=$(realpath "${1:-build-gp2x-release}")
short=10 long=50
for program in frame_count blit_count; do
    if [ ! -x "$tree/tools/handheld/model/$program" ]; then
        echo "no $tree/tools/handheld/model/$program: build the handheld release first (tools/test.sh does)" >&2
        exit 1
    fi
done
prefix=$(sed -n 's/^GP2X_PREFIX:[A-Z]*=\(.*\)$/\1/p' "$tree/CMakeCache.txt")
work=$root/build-arm-frame-cost
mkdir -p "$work"

# The model's givens: the core's clock, and for the middle and each edge of the range, what a line
# fill costs and how long the published blit took.
clock=200e6
middle="32 7.5"
givens="$middle
32 7.3
32 7.7
24 7.3
24 7.7
40 7.3
40 7.7"

echo "== the plugin header from Debian's qemu source, and the counting plugin (log: $work/plugin.log)" >&2
tools/quality/debian-source.sh qemu "$work/qemu-source" include/qemu/qemu-plugin.h >"$work/plugin.log" 2>&1
gcc -O2 -shared -fPIC -Wall -Wextra -I"$work/qemu-source/src/include/qemu" -o "$work/libcount_plugin.so" \
    tools/handheld/model/count_plugin.c >>"$work/plugin.log" 2>&1

# The game's own functions in the linked frame_count: those its own objects define.
own=$("${prefix}nm" --defined-only "$tree"/CMakeFiles/{gpio_pad,game}.dir/src/*.o |
      awk '$2 ~ /^[Tt]$/ { print $3 }' | sort -u)
"${prefix}nm" -S --defined-only "$tree/tools/handheld/model/frame_count" | awk -v own="$own" '
    function hex(text,    value, i) {
        value = 0
        for (i = 1; i <= length(text); i++) value = value * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
        return value
    }
    BEGIN { n = split(own, names, "\n"); for (i = 1; i <= n; i++) mine[names[i]] = 1 }
    NF == 4 && ($3 == "T" || $3 == "t") && ($4 in mine) { printf "%x %x\n", hex($1), hex($1) + hex($2) }' \
    >"$work/own-ranges"
[ -s "$work/own-ranges" ] || { echo "none of the game's functions found in frame_count" >&2; exit 1; }

# count NAME FILL WORD PROGRAM ARGS... FRAMES: one run under the plugin, its figures in $work/NAME.
count() {
    local name=$1 fill=$2 word=$3
    shift 3
    (cd "$root" && qemu-arm -cpu ti925t \
        -plugin "$work/libcount_plugin.so,out=$work/$name,ranges=$work/own-ranges,fill=$fill,word=$word" "$@")
}
# per NAME FIGURE FRAMES: one frame's FIGURE, from the runs NAME-short and NAME-long.
per() {
    awk -v f="$2" -v n="$3" 'FNR == 1 { file++ } $1 == f { v[file] = $2 } END { printf "%.4f\n", (v[2] - v[1]) / n }' \
        "$work/$1-short" "$work/$1-long"
}
# frames NAME FILL WORD PROGRAM [ARGS]: runs it at both lengths.
frames() {
    local name=$1 fill=$2 word=$3
    shift 3
    count "$name-short" "$fill" "$word" "$@" "$short"
    count "$name-long" "$fill" "$word" "$@" "$long"
}
# blit_cycles FILL WORD: the blit's cycles per frame.
blit_cycles() {
    frames blit "$1" "$2" "$tree/tools/handheld/model/blit_count"
    per blit cycles $((long - short))
}
# fit_word MS FILL: the word cost at which the blit takes MS, by secant steps (it is near linear).
fit_word() {
    local target a=0 b=10 ca cb next c
    target=$(awk -v ms="$1" -v hz=$clock 'BEGIN { printf "%.1f\n", ms / 1000 * hz }')
    ca=$(blit_cycles "$2" $a)
    cb=$(blit_cycles "$2" $b)
    for _ in 1 2 3 4 5 6; do
        next=$(awk -v a=$a -v b=$b -v ca="$ca" -v cb="$cb" -v t="$target" 'BEGIN { printf "%.4f\n", b + (t - cb) * (b - a) / (cb - ca) }')
        c=$(blit_cycles "$2" "$next")
        a=$b ca=$cb b=$next cb=$c
        awk -v c="$c" -v t="$target" 'BEGIN { exit !((c - t) * (c - t) < (t * 1e-4) * (t * 1e-4)) }' && break
    done
    echo "$b"
}

echo "== counting $short and $long frames of the game and of the bare loop under qemu-arm -cpu ti925t" >&2
frames game 0 0 "$tree/tools/handheld/model/frame_count" game
frames bare 0 0 "$tree/tools/handheld/model/frame_count" bare
frames=$((long - short))
printf "%-22s %14s %14s %10s\n" "per frame" "game" "bare loop" "game/bare"
for figure in instructions loads stores load_bytes store_bytes; do
    g=$(per game "$figure" $frames) b=$(per bare "$figure" $frames)
    awk -v n="$figure" -v g="$g" -v b="$b" 'BEGIN { printf "%-22s %14.0f %14.0f %10.4f\n", n, g, b, g / b }'
done
awk -v own="$(per game own_instructions $frames)" -v all="$(per game instructions $frames)" \
    'BEGIN { printf "the game'"'"'s own code: %.0f instructions per frame, %.3f%% of the frame\n", own, 100 * own / all }'

# The timing table, as the plugin applies it: each class's cycles on top of 1 for every instruction.
echo
printf "%-24s %12s %10s %14s\n" "the game's frame by class" "per frame" "cycles" "core cycles"
table="data 1
data_shift_by_register 2
multiply 4
multiply_long 5
load_word 1
load_byte_half 1
load_use_word 1
load_use_byte_half 2
store 1
block_registers 1
block_single 1
swap 2
branch_taken 3
branch_not_taken 1
pc_writes 2
skipped_memory 1
other 1"
total=0
while read -r class cycles; do
    n=$(per game "$class" $frames)
    total=$(awk -v t="$total" -v n="$n" -v c="$cycles" 'BEGIN { printf "%.1f", t + n * c }')
    awk -v k="$class" -v n="$n" -v c="$cycles" 'BEGIN { printf "%-24s %12.0f %10s %14.0f\n", k, n, c, n * c }'
done <<<"$table"
core=$(per game core_cycles $frames)
awk -v t="$total" -v c="$core" 'BEGIN { printf "%-24s %12s %10s %14.0f (the plugin'"'"'s own sum: %.0f)\n", "core cycles", "", "", t, c }'
for figure in line_fills store_miss_bytes screen_store_bytes write_backs; do
    awk -v k="$figure" -v n="$(per game "$figure" $frames)" 'BEGIN { printf "%-24s %12.0f\n", k, n }'
done

# The fit, and the game's frame under it, in the middle and at each corner of the givens.
echo >&2 "== fitting the screen's word cost to the published blit, and the game's frame with it"
results=""
while read -r fill ms; do
    word=$(fit_word "$ms" "$fill")
    frames "game-$fill-$ms" "$fill" "$word" "$tree/tools/handheld/model/frame_count" game
    results+="$fill $ms $word $(per "game-$fill-$ms" cycles $frames) $([ "$fill $ms" = "$middle" ] && echo 1 || echo 0)"$'\n'
done <<<"$givens"
echo
# spread COLUMN: the givens' lowest and highest in that column.
spread() { awk -v c="$1" 'NR == 1 || $c < low { low = $c } $c > high { high = $c } END { print low " to " high }' <<<"$givens"; }
echo "the model (not a measurement), a 200 MHz ARM920T with line fills of $(spread 1) cycles (${middle% *} in the middle)" \
     "and the published blit's $(spread 2) ms:"
# A climb to the fanfare is as many frames as the rules' fanfare charge.
climb=$(sed -n 's/^static const uint64_t FANFARE_CHARGE = \([0-9]*\);$/\1/p' src/rules.h)
[ -n "$climb" ] || { echo "no FANFARE_CHARGE in src/rules.h to time a climb by" >&2; exit 1; }
awk -v hz=$clock -v climb="$climb" '
    NF == 5 {
        fps = hz / $4
        printf "  line fill %2d cycles, blit %.1f ms: a word to the screen %5.2f cycles; the game %7.0f cycles a frame, %5.1f frames/s\n", $1, $2, $3, $4, fps
        if (!seen++ || $3 < wmin) wmin = $3
        if ($3 > wmax) wmax = $3
        if (seen == 1 || fps < fmin) fmin = fps
        if (fps > fmax) fmax = fps
        if ($5 == 1) { word = $3; mid = fps }
    }
    END {
        printf "fitted: a word written to the screen costs %.1f cycles (%.1f to %.1f)\n", word, wmin, wmax
        printf "modelled: the game runs at %.0f frames a second (%.0f to %.0f, %+.0f%% to %+.0f%%)\n", mid, fmin, fmax,
               100 * (fmin / mid - 1), 100 * (fmax / mid - 1)
        printf "a climb to the fanfare, %d frames of B in green: %.1f s (%.1f to %.1f)\n", climb, climb / mid, climb / fmax, climb / fmin
    }' <<<"$results"
