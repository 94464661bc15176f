#!/usr/bin/env bash
# What a frame costs on the handheld's processor, and the frame rate a cycle model gives it.
# frame_count and blit_count, built by the handheld's own toolchain for -mcpu=arm920t, run under
# qemu-arm -cpu ti925t (the ARM920T's architecture, ARMv4T) with a counting plugin
# (count_plugin.c here, built against the plugin header of Debian's qemu source):
#   - the game's frame pipeline and the bare loop of the same library calls, each at two lengths;
#     the difference divided by the frames between them is one frame, with start-up gone. Printed:
#     instructions, loads, stores and their bytes per frame, game / bare, the share of the game's
#     own functions, the game's instructions by class with the core's cycles for each, how the
#     library writes the screen, and the code the frame runs;
#   - the model (docs/performance.md says where each figure comes from): the core's cycles from the
#     ARM9TDMI's timing table, a data cache with random replacement, line fills, a write buffer,
#     and the uncached, unbuffered screen, on the handheld's clocks and SDRAM timings. The cached
#     memory's costs are solved from the two published blits into a software surface (blit_count's
#     two loops); the screen's cost is built from the SDRAM's timings, not fitted. Printed: each
#     published blit, measured and modelled; the solved costs; the screen's; the game's frame rate
#     in the middle and over the range the unknowns leave, what sets it, and a climb's time.
#   - with --measured FILE, a handheld's own figures (charge-measured.txt, key = value lines) beside
#     the model's, and the model's costs solved again from them. A file that is not a handheld's
#     measurement (malformed, truncated, not a number, or from the emulator) gets one line, status 2.
#
# Usage: tools/handheld/model/arm-frame-cost.sh [--measured FILE] [RELEASE_TREE]
#        (default build-gp2x-release, which tools/test.sh builds; about a minute)
#   CHARGE_BLIT_LOOPS="TWELVE EIGHT"  the loops run for the published 12- and 8-instruction blits
#                                     (default "stm12 stm8"; the tests give a loop of twice as many)
set -euo pipefail
case "${1:-}" in -h | --help) sed -n '2,/^set -e/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
cd "$(dirname "$0")/../../.."
root=$PWD
measured=""
if [ "${1:-}" = "--measured" ]; then
    [ $# -ge 2 ] || { echo "--measured needs a FILE: the charge-measured.txt a handheld wrote" >&2; exit 2; }
    measured=$2
    shift 2
fi

# The handheld's file, read before anything is counted: every key, each value of its kind, or one
# line saying what is wrong with it and status 2.
if [ -n "$measured" ]; then
    reason=$(awk -v numbers="frames_per_second screen_copy_ms memory_blit_ms fclk_hz" \
                 -v registers="memtimex0 memtimex1 memcfgx" -v texts="kernel model firmware" '
        BEGIN { n = split(numbers " " registers " " texts " emulated", keys, " ") }
        # What the handheld could not read through /dev/mem it writes as unreadable.
        function unread(key) { return seen[key] == "unreadable" && (key == "fclk_hz" || index(" " registers " emulated ", " " key " ")) }
        function bad(why) { print why; failed = 1; exit }
        {
            if ($0 !~ /^[a-z_0-9]+ =( |$)/) bad("line " NR " is not a key = value line: " $0)
            key = $1; value = substr($0, length(key) + 4)
            if (key in seen) bad("it gives " key " twice")
            seen[key] = value
        }
        END {
            if (failed) exit
            if (NR == 0) bad("it is empty")
            for (i = 1; i <= n; i++) if (!(keys[i] in seen)) bad("it has no " keys[i] " (truncated?)")
            if (seen["emulated"] == "yes") bad("it was written on the emulated handheld (emulated = yes): its times are the emulator'"'"'s")
            if (seen["emulated"] != "no" && !unread("emulated")) bad("emulated is \"" seen["emulated"] "\", not yes, no or unreadable")
            split(numbers, list, " ")
            for (i in list) if (!unread(list[i]) && (seen[list[i]] !~ /^[0-9]+(\.[0-9]+)?$/ || seen[list[i]] + 0 <= 0))
                bad(list[i] " is \"" seen[list[i]] "\", not a positive number")
            split(registers, list, " ")
            for (i in list) if (!unread(list[i]) && seen[list[i]] !~ /^(0[xX][0-9a-fA-F][0-9a-fA-F]?[0-9a-fA-F]?[0-9a-fA-F]?|[0-9]+)$/)
                bad(list[i] " is \"" seen[list[i]] "\", not a 16-bit register value")
        }' "$measured" 2>/dev/null) || reason="cannot be read"
    [ -r "$measured" ] || reason="cannot be read"
    if [ -z "$reason" ] && [ -n "$(tail -c 1 "$measured")" ]; then
        reason="its last line ends without a new line (truncated?)"
    fi
    if [ -n "$reason" ]; then
        echo "$measured is not a handheld's measurement: $reason; run charge-measure.gpe on the handheld again" >&2
        exit 2
    fi
fi

tree=$(realpath "${1:-build-gp2x-release}")
short=10 long=50
for program in frame_count blit_count; do
    if [ ! -x "$tree/tools/handheld/model/$program" ]; then
        echo "no $tree/tools/handheld/model/$program: build the handheld release first (tools/test.sh does)" >&2
        exit 1
    fi
done
read -r loop12 loop8 <<<"${CHARGE_BLIT_LOOPS:-stm12 stm8}"
prefix=$(sed -n 's/^GP2X_PREFIX:[A-Z]*=\(.*\)$/\1/p' "$tree/CMakeCache.txt")
work=$root/build-arm-frame-cost
mkdir -p "$work"

# The handheld's givens, each from its source (docs/performance.md):
# the core's clock, FPLL 0x4904: 7.3728 MHz x (0x49 + 8) / (1 + 2) (start.S, the kernel's generic.c);
clock=199065600
# the bus and its SDRAM at half of it (generic.c): a bus cycle is 2 core cycles;
bus_cycle=2
# the SDRAM's timings in bus cycles, each field of MEMTIMEX0 0x7777 and MEMTIMEX1 0x07F2 plus 1
# (sdk2x_system.c): tRCD = tRP = 8, CAS 2, tRAS 16, tWR 3;
tRCD=8 tRP=8 CAS=2 tRAS=16 tWR=3
# the published blits (the GP2X wiki, 10,000 SDL_BlitSurface calls between two 320 x 240 software
# surfaces; the forum's "22.2 % faster" than the first), and the precision each is given to.
blit12_ms=7.305 blit12_precision=0.0005
blit8_ms=$(awk 'BEGIN { printf "%.4f", 7.305 * (1 - 0.222) }') blit8_precision=0.0040
sdl_ms=7.669
# What the unknowns may be, in core cycles: an access's overhead on its way to SDRAM (the clock
# crossing, 0 to 3, and the controller's command, 1 to 2 bus cycles), a store to the screen's more
# when the display's reads or a line fill took its row (up to 4), and the bus time lost to the
# display controller and the refresh (at most 15 %).
overhead_low=2 overhead_high=7 screen_middle=6.5 screen_low=2 screen_high=11 lost_high=0.15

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

# count NAME COSTS PROGRAM ARGS...: one run under the plugin with COSTS (its comma-separated
# arguments), its figures in $work/NAME.
count() {
    local name=$1 costs=$2
    shift 2
    (cd "$root" && qemu-arm -cpu ti925t \
        -plugin "$work/libcount_plugin.so,out=$work/$name,ranges=$work/own-ranges${costs:+,$costs}" "$@")
}
# per NAME FIGURE FRAMES: one frame's FIGURE, from the runs NAME-short and NAME-long.
per() {
    awk -v f="$2" -v n="$3" 'FNR == 1 { file++ } $1 == f { v[file] = $2 } END { printf "%.4f\n", (v[2] - v[1]) / n }' \
        "$work/$1-short" "$work/$1-long"
}
# frames NAME COSTS PROGRAM [ARGS]: runs it at both lengths.
frames() {
    local name=$1 costs=$2
    shift 2
    count "$name-short" "$costs${costs:+,}hot=$short" "$@" "$short"
    count "$name-long" "$costs${costs:+,}hot=$long" "$@" "$long"
}
# calc EXPRESSION [NAME=VALUE...]: awk's arithmetic, to 4 places.
calc() {
    local expression=$1 assignments=() pair
    shift
    for pair in "$@"; do assignments+=(-v "$pair"); done
    awk "${assignments[@]}" "BEGIN { printf \"%.4f\n\", $expression }" </dev/null
}
# costs BUS READ WRITE SCREEN ROWS [SEED]: the plugin's arguments for an SDRAM on a BUS-bit bus with
# READ and WRITE overheads for the cached memory's accesses, SCREEN for the screen's stores, and
# rows kept open ("open") or closed after each access ("closed").
costs() {
    local bus=$1 read=$2 write=$3 screen=$4 rows=$5 seed=${6:-1} beats=$((32 / $1))
    if [ "$rows" = open ]; then
        # A fill: its command, CAS, 8 words; a buffered word a transfer; the screen's stores the
        # same, and tRP + tRCD when they open another row.
        echo "bus=$bus,seed=$seed,beat=$bus_cycle,fill=$(calc "r + (c + 8 * b) * 2" r="$read" c=$CAS b=$beats)" \
             ",entry=$write,word=$((beats * bus_cycle)),screen=$screen,row=$(((tRP + tRCD) * bus_cycle))" | tr -d ' '
    else
        # Every access opens its row (tRCD) and closes it again: the bank is busy until tRAS and
        # the write's recovery have passed and the precharge is done.
        echo "bus=$bus,seed=$seed,beat=$bus_cycle,fill=$(calc "r + (t + c + 8 * b) * 2" r="$read" t=$tRCD c=$CAS b=$beats)" \
             ",entry=$(calc "w + ((a > t + b + w2 ? a : t + b + w2) + p) * 2 - b * 2" w="$write" a=$tRAS t=$tRCD b=$beats w2=$tWR p=$tRP)" \
             ",word=$((beats * bus_cycle)),screen=$(calc "s + ((a > t + b + w2 ? a : t + b + w2) + p) * 2 - b * 2" s="$screen" a=$tRAS t=$tRCD b=$beats w2=$tWR p=$tRP),row=0" |
            tr -d ' '
    fi
}

echo "== counting $short and $long frames of the game and of the bare loop under qemu-arm -cpu ti925t" >&2
frames game "" "$tree/tools/handheld/model/frame_count" game
frames bare "" "$tree/tools/handheld/model/frame_count" bare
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
for figure in line_fills store_miss_bytes buffer_entries screen_store_bytes write_backs; do
    awk -v k="$figure" -v n="$(per game "$figure" $frames)" 'BEGIN { printf "%-24s %12.0f\n", k, n }'
done
# How the library writes the screen, and the code a frame runs against the instruction cache.
stms=$(for n in $(seq 1 16); do awk -v n="$n" -v c="$(per game "screen_stm_$n" $frames)" 'c > 0 { printf "%.0f of %d words, ", c, n }' <<<x; done)
awk -v b="$(per game screen_strb $frames)" -v h="$(per game screen_strh $frames)" -v w="$(per game screen_str $frames)" \
    -v stm="${stms%, }" -v rows="$(per game screen_rows $frames)" 'BEGIN {
    printf "the library writes the screen a frame with %.0f STR of a word, %.0f STRH, %.0f STRB and %s; %.0f rows of 2 KB\n",
           w, h, b, stm == "" ? "no STM" : "STM " stm, rows }'
hot=$(awk '$1 == "hot_code_lines" { print $2 }' "$work/game-long")

# The published blits, counted: each loop's core cycles (memory free), and its memory's cycles for
# a bus of each width at two overheads (the plugin's time is linear in them while the write buffer
# empties before each fill, as it does in these loops).
echo >&2 "== counting the published blits' loops ($loop12, $loop8) and solving the cached memory's costs"
blit_frames=4 blit_short=2 blit_long=6
# blit NAME LOOP COSTS: the loop's cycles a blit under COSTS.
blit() {
    count "$1-short" "$3" "$tree/tools/handheld/model/blit_count" "$2" $blit_short
    count "$1-long" "$3" "$tree/tools/handheld/model/blit_count" "$2" $blit_long
    per "$1" cycles $blit_frames
}
solve() { # solve BUS: "LOST OVERHEAD" at which both loops take their published times, both overheads alike
    local bus=$1 a=20 c12 c8 m12 m8 s12 s8
    c12=$(blit "blit-core-12" "$loop12" "") c8=$(blit "blit-core-8" "$loop8" "")
    m12=$(blit "blit-$bus-0-12" "$loop12" "$(costs "$bus" 0 0 0 open)")
    m8=$(blit "blit-$bus-0-8" "$loop8" "$(costs "$bus" 0 0 0 open)")
    s12=$(blit "blit-$bus-a-12" "$loop12" "$(costs "$bus" $((a / 2)) $((a / 2)) 0 open)")
    s8=$(blit "blit-$bus-a-8" "$loop8" "$(costs "$bus" $((a / 2)) $((a / 2)) 0 open)")
    # T (1 - f) = M0 + s a for each loop, T the published cycles: two equations, f and a unknown.
    awk -v hz=$clock -v t12="$blit12_ms" -v t8="$blit8_ms" -v m12="$m12" -v m8="$m8" -v s12="$s12" -v s8="$s8" \
        -v a=$a -v c12="$c12" -v c8="$c8" 'BEGIN {
        T12 = t12 / 1000 * hz; T8 = t8 / 1000 * hz; s12 = (s12 - m12) / a; s8 = (s8 - m8) / a
        det = T12 * s8 - T8 * s12
        f = ((T12 - m12) * s8 - (T8 - m8) * s12) / det
        over = (T12 * (T8 - m8) - T8 * (T12 - m12)) / det
        # f = 0: what stm12 alone gives, were the loops not alike in all but 32 cycles an iteration.
        printf "%.5f %.4f %.4f %.1f %.1f %.4f\n", f, over, (T12 - m12) / s12, c12, c8, m12 - c12
    }'
}
solved=$(solve 32)
read -r lost overhead overhead_unlost core12 core8 transfers12 <<<"$solved"
read -r lost16 overhead16 _ <<<"$(solve 16)"
# Bounds a solution must keep: no bus time gained, at most the bound lost, each access's command.
bounded=$(awk -v f="$lost" -v a="$overhead" -v fmax=$lost_high -v amin=$((2 * overhead_low)) \
    'BEGIN { print (f >= 0 && f <= fmax && a >= amin) ? "yes" : "no" }')
if [ "$bounded" = no ]; then
    # No costs within bounds give both: the nearest, for the blits to show how far they miss.
    lost=$(awk -v f="$lost" -v fmax=$lost_high 'BEGIN { print (f < 0 ? 0 : (f > fmax ? fmax : f)) }')
    overhead=$(awk -v a="$overhead_unlost" -v f="$lost" -v t="$blit12_ms" -v hz=$clock -v m="$(per blit-32-0-12 cycles $blit_frames)" \
        -v s="$(per blit-32-a-12 cycles $blit_frames)" -v amin=$((2 * overhead_low)) 'BEGIN {
        slope = (s - m) / 20; a = (t / 1000 * hz * (1 - f) - m) / slope; print (a < amin ? amin : a) }')
fi
half=$(calc "a / 2" a="$overhead")
echo
echo "the model (not a measurement): the handheld's ARM920T at $(calc "c / 1e6" c=$clock) MHz, its SDRAM's timings; the published blits:"
# blit_line NAME LOOP MS PRECISION TEXT: the published blit against the model's, at the solved costs.
modelled() { calc "c / hz * 1000 / (1 - f)" c="$1" hz=$clock f="$lost"; }
within=yes
blit_line() {
    local ms
    ms=$(modelled "$(blit "blit-solved-$2" "$2" "$(costs 32 "$half" "$half" 0 open)")")
    awk -v n="$1" -v m="$3" -v y="$ms" -v p="$4" -v t="$5" 'BEGIN {
        printf "published blit %s: measured %.3f ms, modelled %.3f ms (%s; its precision %.4f ms)\n", n, m, y, t, p }'
    awk -v m="$3" -v y="$ms" -v p="$4" 'BEGIN { exit !((y - m) ^ 2 > p ^ 2) }' && within=no
    return 0
}
blit_line stm12 "$loop12" "$blit12_ms" $blit12_precision "12 instructions a pixel, the wiki's STM loop"
blit_line stm8 "$loop8" "$blit8_ms" $blit8_precision "8 instructions a pixel, the forum's: 22.2 % less time"
echo "published blit SDL: measured $sdl_ms ms, not modelled (the library of the day's own loop, which the model does not know)"
awk -v f="$lost" -v a="$overhead" -v c="$CAS" 'BEGIN {
    printf "solved: a line fill %.1f cycles and a word written back %.1f, with %.1f more for each entry of the write buffer;", a / 2 + (c + 8) * 2, 2, a / 2
    printf " the bus lost to the display and the refresh %.1f %%\n", 100 * f }'
awk -v a="$overhead" -v c="$CAS" 'BEGIN {
    printf "solved: together, a line fill and the drain of an STM of 4 words %.1f cycles: the two blits give them only together, " \
           "so the overhead is split between the read and the write (the range spans the split)\n", a + (c + 8) * 2 + 4 * 2 }'
[ "$bounded" = yes ] ||
    echo "solved: no costs within bounds give both blits (they would need $(calc "100 * f" f="$(cut -d' ' -f1 <<<"$solved")") % of the bus lost and an overhead of $(cut -d' ' -f2 <<<"$solved") cycles): the nearest are shown"
awk -v a="$overhead16" 'BEGIN {
    if (a < 4) printf "a 16-bit bus could not give them: its transfers alone leave %.1f cycles for two accesses'"'"' commands\n", a
    else printf "a 16-bit bus could give them, with %.1f cycles for two accesses'"'"' commands\n", a }'
closed12=$(modelled "$(blit blit-closed-12 "$loop12" "$(costs 32 $overhead_low $overhead_low 0 closed)")")
awk -v ms="$closed12" 'BEGIN { printf "rows closed after each access could not give them: blit stm12 would take at least %.3f ms\n", ms }'
if [ "$within" = no ]; then
    echo "the model does not reproduce the published blits: its loops or its costs are wrong (docs/performance.md)" >&2
    exit 1
fi

# The display controller reads the screen every refresh: UCLK (UPLL 0x6002: 7.3728 MHz x 104 / 8)
# by the kernel's divider 10 (mmsp2fb.c), frames of 408 x 263 clocks.
awk 'BEGIN { u = 7372800 * 104 / 8; lo = u / 11 / (408 * 263); hi = u / 10 / (408 * 263)
    printf "the display: %.1f to %.1f Hz (UCLK %.4f MHz by 10 or 11, 408 x 263 clocks), %.1f to %.1f MB/s read from SDRAM, " \
           "%.1f to %.1f %% of a 32-bit bus'"'"'s transfers\n", lo, hi, u / 1e6, lo * 153600 / 1e6, hi * 153600 / 1e6,
           100 * lo * 153600 / 4 / 99532800, 100 * hi * 153600 / 4 / 99532800 }'
awk -v s=$screen_middle -v lo=$screen_low -v hi=$screen_high -v b=$bus_cycle 'BEGIN {
    printf "a store of a word to the screen, from the timings (not fitted): %.1f cycles (%.1f to %.1f), and %d more when it opens another row\n",
           s + b, lo + b, hi + b, 16 * b }'

# The game's frame in the middle and as each unknown moves, then at the corners they make.
echo >&2 "== the game's frame under the model: the middle, the seeds, each unknown at its ends"
# rate NAME COSTS LOST: the game's frames a second under COSTS, with LOST of the bus lost.
rate() {
    frames "game-$1" "$2" "$tree/tools/handheld/model/frame_count" game
    awk -v c="$(per "game-$1" cycles $frames)" -v hz=$clock -v f="$3" 'BEGIN { printf "%.3f\n", hz * (1 - f) / c }'
}
# The overhead stm12 alone leaves when nothing of the bus is lost.
write_low=$overhead_low write_high=$(calc "a - l" a="$overhead" l=$overhead_low)
middle=$(rate middle "$(costs 32 "$half" "$half" $screen_middle open)" "$lost")
middle_cycles=$(per game-middle cycles $frames)
seeds=$middle
for seed in 2 3 4 5; do
    seeds+=" $(rate "seed-$seed" "$(costs 32 "$half" "$half" $screen_middle open $seed)" "$lost")"
done
unlost_half=$(calc "a / 2" a="$overhead_unlost")
declare -A ends
ends[split]="$(rate write-low "$(costs 32 "$(calc "a - l" a="$overhead" l="$write_low")" "$write_low" $screen_middle open)" "$lost") $(rate write-high "$(costs 32 $overhead_low "$write_high" $screen_middle open)" "$lost")"
ends[screen]="$(rate screen-low "$(costs 32 "$half" "$half" $screen_low open)" "$lost") $(rate screen-high "$(costs 32 "$half" "$half" $screen_high open)" "$lost")"
ends[lost]="$middle $(rate unlost "$(costs 32 "$unlost_half" "$unlost_half" $screen_middle open)" 0)"
# The corners: each unknown at the end that makes the game fastest, then slowest.
best=$(rate best "$(costs 32 "$(calc "a - l" a="$overhead" l="$write_low")" "$write_low" $screen_low open)" "$lost")
worst=$(rate worst "$(costs 32 $overhead_low "$write_high" $screen_high open)" "$lost")
closed=$(rate closed "$(costs 32 $overhead_low $overhead_low $screen_low closed)" "$lost")
narrow=$(rate narrow "$(costs 16 $overhead_low $overhead_low $screen_low open)" "$lost")

echo
awk -v c="$middle_cycles" -v core="$(per game-middle core_cycles $frames)" -v fill="$(per game-middle fill_wait_cycles $frames)" \
    -v buffer="$(per game-middle buffer_wait_cycles $frames)" -v screen="$(per game-middle screen_wait_cycles $frames)" -v f="$lost" 'BEGIN {
    printf "the game'"'"'s frame in the middle: %.0f cycles (%.0f of the core, %.0f waiting for line fills, %.0f for the write buffer, %.0f for the screen), and %.1f %% of the bus lost\n",
           c, core, fill, buffer, screen, 100 * f }'
awk -v s="$seeds" 'BEGIN { n = split(s, r, " "); lo = hi = r[1]; for (i = 2; i <= n; i++) { if (r[i] < lo) lo = r[i]; if (r[i] > hi) hi = r[i] }
    printf "the data cache'"'"'s random replacement, seeds 1 to %d: %.2f to %.2f frames a second (%.2f %% apart)\n", n, lo, hi, 100 * (hi - lo) / lo }'
awk -v hot="$hot" -v fill="$(calc "a / 2 + 20" a="$overhead")" -v c="$middle_cycles" 'BEGIN {
    printf "the code a frame runs: %d lines of 32 bytes, %.1f KB of the 16 KB instruction cache; were each line fetched again every frame, %.0f cycles more (%.2f %%)\n",
           hot, hot * 32 / 1024, hot * fill, 100 * hot * fill / c }'
echo "not counted, bounded from their code: the kernel's tick (HZ 100) and the library's timer and background threads (waking every 10 ms for the sound): under 2 % of the core"
# unknown NAME TEXT LOW_TEXT HIGH_TEXT: the frame rate at the unknown's ends, the others in the middle.
unknown() {
    read -r a b <<<"${ends[$1]}"
    awk -v n="$2" -v lt="$3" -v ht="$4" -v a="$a" -v b="$b" -v m="$middle" 'BEGIN {
        printf "  %s: %.1f frames a second (%s) to %.1f (%s), %+.1f %% to %+.1f %%\n", n, a, lt, b, ht, 100 * (a / m - 1), 100 * (b / m - 1) }'
}
echo "each unknown at its ends, the others in the middle:"
unknown split "the solved overhead, parted between a read and a write" "a write's $write_low cycles" "$(printf '%.1f' "$write_high")"
unknown screen "a store of a word to the screen" "$((screen_low + 2)) cycles" "$((screen_high + 2))"
unknown lost "the bus lost to the display and the refresh" "$(printf '%.1f' "$(calc "100 * f" f="$lost")") %" "none: the published 12-instruction loop slower than ours"
# Which unknown moves it most.
sets=$(for k in split screen lost; do read -r a b <<<"${ends[$k]}"; awk -v k=$k -v a="$a" -v b="$b" 'BEGIN { d = a - b; print (d < 0 ? -d : d), k }'; done | sort -rn | head -n 1 | cut -d' ' -f2)
case $sets in
split) sets_text="how the cached memory's overhead parts between reads and writes: the game writes its buffer in halfwords, one write-buffer entry each" ;;
screen) sets_text="what a store to the screen costs: the clock crossing, the controller's command and the rows the display controller takes" ;;
lost) sets_text="how much of the bus the display controller and the refresh take, which the blits give only if our loops cost what the published ones did" ;;
esac
awk -v m="$middle" -v lo="$worst" -v hi="$best" -v c="$closed" -v n="$narrow" -v lo_all="$(printf '%s\n' "$worst" "$closed" "$narrow" | sort -g | head -n 1)" 'BEGIN {
    printf "modelled: the game runs at %.0f frames a second (%.0f to %.0f, %+.0f%% to %+.0f%%, where the published blits leave the unknowns;" \
           " %.0f to %.0f with rows closed or a 16-bit bus, which they rule out)\n", m, lo, hi, 100 * (lo / m - 1), 100 * (hi / m - 1), lo_all, hi
    printf "  ruled out by the blits: rows closed after each access, %.0f frames a second at best; a 16-bit bus, %.0f\n", c, n }'
echo "what sets the range: $sets_text"
# A climb to the fanfare is as many frames as the rules' fanfare charge.
climb=$(sed -n 's/^static const uint64_t FANFARE_CHARGE = \([0-9]*\);$/\1/p' src/rules.h)
[ -n "$climb" ] || { echo "no FANFARE_CHARGE in src/rules.h to time a climb by" >&2; exit 1; }
awk -v climb="$climb" -v m="$middle" -v lo="$worst" -v hi="$best" 'BEGIN {
    printf "a climb to the fanfare, %d frames of B in green: %.1f s (%.1f to %.1f)\n", climb, climb / m, climb / hi, climb / lo }'

# A handheld's own figures beside the model's, and the costs solved again with them.
if [ -n "$measured" ]; then
    value() { sed -n "s/^$1 = //p" "$measured"; }
    fps=$(value frames_per_second)
    echo
    awk -v f="$fps" -v m="$middle" -v lo="$worst" -v hi="$best" 'BEGIN {
        printf "measured: %.1f frames a second; model: %.0f (range %.0f to %.0f); model - measured: %+.1f %%\n", f, m, lo, hi, 100 * (m / f - 1) }'
    echo "the handheld: $(value model), kernel $(value kernel), firmware \"$(value firmware)\"; FCLK $(value fclk_hz) Hz," \
         "MEMTIMEX0 $(value memtimex0), MEMTIMEX1 $(value memtimex1), MEMCFGX $(value memcfgx)"
    [ "$(value emulated)" = no ] ||
        echo "  it could not tell an emulated handheld from a real one (emulated = unreadable): taken as a real one"
    for register in "memtimex0 0x7777" "memtimex1 0x07F2" "memcfgx 0x001A"; do
        read -r name want <<<"$register"
        if [ "$(value "$name")" = unreadable ]; then
            echo "  $name could not be read: the model's $want is taken"
        elif [ $(($(value "$name"))) -ne $((want)) ]; then
            echo "  $name is $(value "$name"), not the model's $want: its SDRAM timings are not this handheld's"
        fi
    done
    hz=$(value fclk_hz)
    if [ "$hz" = unreadable ]; then
        echo "  fclk_hz could not be read: the boot loader's $clock Hz is taken"
        hz=$clock
    fi
    # memory_blit_ms: the published kind, so the overhead of a fill and a drain again, at the solved
    # loss; screen_copy_ms: a copy as glibc's memcpy makes it (blit_count copy, counted), so what a
    # store to the screen costs. The plugin's time is linear in each.
    again=$(awk -v t="$(value memory_blit_ms)" -v hz="$hz" -v f="$lost" -v m="$(per blit-32-0-12 cycles $blit_frames)" \
        -v s="$(per blit-32-a-12 cycles $blit_frames)" 'BEGIN { printf "%.4f", (t / 1000 * hz * (1 - f) - m) / ((s - m) / 20) }')
    half_again=$(awk -v a="$again" 'BEGIN { printf "%.4f", a < 0 ? 0 : a / 2 }')
    copy0=$(blit copy-0 copy "$(costs 32 "$half_again" "$half_again" 0 open)")
    copy10=$(blit copy-10 copy "$(costs 32 "$half_again" "$half_again" 10 open)")
    screen_again=$(awk -v t="$(value screen_copy_ms)" -v hz="$hz" -v f="$lost" -v c0="$copy0" -v c10="$copy10" 'BEGIN {
        printf "%.4f", (t / 1000 * hz * (1 - f) - c0) / ((c10 - c0) / 10) }')
    echo "solved again with the handheld's memory_blit_ms $(value memory_blit_ms) ms and screen_copy_ms $(value screen_copy_ms) ms:" \
         "$(printf '%.1f' "$again") cycles of overhead for a fill and a drain (the blits: $(printf '%.1f' "$overhead"))," \
         "a store of a word to the screen $(printf '%.1f' "$(calc "s + 2" s="$screen_again")") cycles (the timings: $(printf '%.1f' "$(calc "s + 2" s=$screen_middle)"))"
    if awk -v a="$again" -v s="$screen_again" 'BEGIN { exit !(a >= 0 && s >= 0) }'; then
        # A write-buffer entry is the same SDRAM write as a store to the screen: the measured store
        # parts the overhead between a fill and a drain, the unknown that set the range.
        write_again=$(awk -v a="$again" -v s="$screen_again" 'BEGIN { printf "%.4f", s < a ? s : a }')
        echo "a write-buffer entry's overhead taken as the screen store's: $(printf '%.1f' "$write_again") cycles, a line fill's $(printf '%.1f' "$(calc "a - w" a="$again" w="$write_again")")"
        remodelled=$(clock=$hz; rate measured "$(costs 32 "$(calc "a - w" a="$again" w="$write_again")" "$write_again" "$screen_again" open)" "$lost")
        awk -v f="$fps" -v m="$remodelled" 'BEGIN {
            printf "the model with them: %.1f frames a second; model - measured: %+.1f %%\n", m, 100 * (m / f - 1) }'
    else
        echo "the handheld's times are shorter than the model's core alone needs: the model's core or its loops are wrong there"
    fi
fi
