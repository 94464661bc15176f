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
#   - the model (docs/performance.md says where each figure comes from, or the span it takes): the
#     core's cycles from the ARM9TDMI's timing table, a data cache with random replacement, line
#     fills that wait for the whole write buffer or only the entry on the bus, a write buffer, and
#     the uncached, unbuffered screen, whose store costs a drained entry and up to tWR more, on the
#     handheld's clocks and SDRAM timings; the bus each model's display and the refresh take,
#     computed from the panel's clock, the frame and MEMREFX, stretching the core's waits for
#     memory. The one overhead no source gives (a fill's and an entry's together) is solved from
#     the published blits in their published loops (blit_count's); where no physically ordered
#     costs give both, it says so, shows the nearest, and spans what each gives alone. Printed: each
#     published blit, measured and modelled; the solved costs; the bus lost; for the F100 and the
#     F200 the game's frame rate in the middle and over the range the unknowns leave, each unknown
#     at its ends, what sets the range, and a climb's time.
#   - with --measured FILE, a handheld's own figures (charge-measured.txt, key = value lines) beside
#     the model's, the model's costs solved again from them, and how far the range narrows; a file
#     from before memory_fill_ms is still taken, saying so. A file that is not a handheld's
#     measurement (malformed, truncated, not a number, or from the emulator) gets one line, status 2.
#
# Usage: tools/handheld/model/arm-frame-cost.sh [--measured FILE] [RELEASE_TREE]
#        (default build-gp2x-release, which tools/test.sh builds; about 40 s, with --measured a minute)
#   CHARGE_BLIT_LOOPS="TWELVE EIGHT EIGHT_IN_8"
#                      the loops run for the published 12- and 8-instruction blits, the second also
#                      in the first's shape (default "stm12 stm8 stm8x8"; the tests give loops of twice
#                      as many instructions)
#   CHARGE_MODEL_JOBS=N  counting runs at once (default 4)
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
    reason=$(awk -v numbers="frames_per_second screen_copy_ms memory_blit_ms fclk_hz" -v optional="memory_fill_ms" \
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
            # memory_fill_ms came later: a file from before it is still a measurement.
            split(numbers " " (optional in seen ? optional : ""), list, " ")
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
read -r loop12 loop8 loop8x8 <<<"${CHARGE_BLIT_LOOPS:-stm12 stm8 stm8x8}"
prefix=$(sed -n 's/^GP2X_PREFIX:[A-Z]*=\(.*\)$/\1/p' "$tree/CMakeCache.txt")
work=$root/build-arm-frame-cost
mkdir -p "$work"

# The handheld's givens, each from its source (docs/performance.md):
# the core's clock, FPLL 0x4904: 7.3728 MHz x (0x49 + 8) / (1 + 2) (start.S, the kernel's generic.c);
clock=199065600
# the bus and its SDRAM at half of it (generic.c): a bus cycle is 2 core cycles;
bus_cycle=2 bus_hz=99532800
# the SDRAM's timings in bus cycles, each field of MEMTIMEX0 0x7777 and MEMTIMEX1 0x07F2 plus 1
# (sdk2x_system.c): tRCD = tRP = tRFC = 8, CAS 2, tRAS 16, tWR 3;
tRCD=8 tRP=8 tRFC=8 CAS=2 tRAS=16 tWR=3
# the refresh: MEMREFX 0x0100, 256 read as bus cycles (sdk2x_system.c, memsetup.S's REFPERD), and the
# longest interval any SDRAM allows (4,096 rows in 64 ms: 15.6 us), in bus cycles;
refresh_period=256 refresh_longest=1555
# the display controller's clock, UCLK from UPLL 0x6002: 7.3728 MHz x 104 / 8 (mmsp2fb.c's source),
# and the screen it reads every frame;
uclk=95846400 screen_bytes=153600
# the published blits (the GP2X wiki, 10,000 SDL_BlitSurface calls between two 320 x 240 software
# surfaces; the forum's "22.2 % faster" than the first), and the precision each is given to.
blit12_ms=7.305 blit12_precision=0.0005
blit8_ms=$(awk 'BEGIN { printf "%.4f", 7.305 * (1 - 0.222) }') blit8_precision=0.0040
sdl_ms=7.669
# Each access's overhead on its way to SDRAM is at least its command's one bus cycle.
overhead_low=2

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
# costs BUS READ WRITE SCREEN ROWS DRAIN [SEED]: the plugin's arguments for an SDRAM on a BUS-bit bus
# with READ and WRITE overheads for the cached memory's accesses, SCREEN for the screen's stores,
# rows kept open ("open") or closed after each access ("closed"), and what a line fill waits for
# (DRAIN: all or bus).
costs() {
    local bus=$1 read=$2 write=$3 screen=$4 rows=$5 drain=$6 seed=${7:-1} beats=$((32 / $1))
    if [ "$rows" = open ]; then
        # A fill: its command, CAS, 8 words; a buffered word a transfer; the screen's stores the
        # same, and tRP + tRCD when they open another row.
        echo "bus=$bus,seed=$seed,drain=$drain,beat=$bus_cycle,fill=$(calc "r + (c + 8 * b) * 2" r="$read" c=$CAS b=$beats)" \
             ",entry=$write,word=$((beats * bus_cycle)),screen=$screen,row=$(((tRP + tRCD) * bus_cycle))" | tr -d ' '
    else
        # Every access opens its row (tRCD) and closes it again: the bank is busy until tRAS and
        # the write's recovery have passed and the precharge is done.
        echo "bus=$bus,seed=$seed,drain=$drain,beat=$bus_cycle,fill=$(calc "r + (t + c + 8 * b) * 2" r="$read" t=$tRCD c=$CAS b=$beats)" \
             ",entry=$(calc "w + ((a > t + b + w2 ? a : t + b + w2) + p) * 2 - b * 2" w="$write" a=$tRAS t=$tRCD b=$beats w2=$tWR p=$tRP)" \
             ",word=$((beats * bus_cycle)),screen=$(calc "s + ((a > t + b + w2 ? a : t + b + w2) + p) * 2 - b * 2" s="$screen" a=$tRAS t=$tRCD b=$beats w2=$tWR p=$tRP),row=0" |
            tr -d ' '
    fi
}
# in_background COMMAND...: runs it beside the others, a few at a time; settle waits for them all.
jobs_at_once=${CHARGE_MODEL_JOBS:-4}
in_background() {
    while [ "$(jobs -rp | wc -l)" -ge "$jobs_at_once" ]; do wait -n || true; done
    "$@" &
}
settle() {
    local pid failed=0
    for pid in $(jobs -p); do wait "$pid" || failed=1; done
    [ $failed -eq 0 ] || { echo "a counting run failed (its log: $work)" >&2; exit 1; }
}

echo "== counting $short and $long frames of the game and of the bare loop under qemu-arm -cpu ti925t" >&2
for program in game bare; do
    in_background count "$program-short" "hot=$short" "$tree/tools/handheld/model/frame_count" $program $short
    in_background count "$program-long" "hot=$long" "$tree/tools/handheld/model/frame_count" $program $long
done
settle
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

# The published blits, counted: each loop's core cycles (memory free), and the cycles its memory
# adds at two overheads for each way a line fill may wait for the write buffer (the plugin's time
# is linear in the overhead: each iteration is one fill and one or two entries).
echo >&2 "== counting the published blits' loops ($loop12, $loop8 and $loop8x8) and solving the cached memory's costs"
blit_frames=4 blit_short=2 blit_long=6
# run_blit NAME PROGRAM_ARGS COSTS: counts it at both lengths (in the background: settle waits).
run_blit() {
    local name=$1 program=$2 costs=$3
    in_background count "$name-short" "$costs" $program $blit_short
    in_background count "$name-long" "$costs" $program $blit_long
}
# blit_cycles NAME: its cycles a blit, and its core's.
blit_cycles() { echo "$(per "$1" cycles $blit_frames) $(per "$1" core_cycles $blit_frames)"; }
blit_program() { echo "$tree/tools/handheld/model/blit_count $1"; }
for loop in "$loop12" "$loop8" "$loop8x8"; do
    for drain in all bus; do
        run_blit "blit-$loop-$drain-0" "$(blit_program "$loop")" "$(costs 32 0 0 0 open "$drain")"
        run_blit "blit-$loop-$drain-20" "$(blit_program "$loop")" "$(costs 32 10 10 0 open "$drain")"
    done
done
run_blit blit-closed-12 "$(blit_program "$loop12")" "$(costs 32 $overhead_low $overhead_low 0 closed all)"
run_blit blit-narrow-12 "$(blit_program "$loop12")" "$(costs 16 $overhead_low $overhead_low 0 open all)"
settle

# The bus's other users, in the shares of its time they take (docs/performance.md): the display
# controller of each model, and the refresh. lost MODEL lo|middle|hi.
lost() {
    awk -v model="$1" -v end="$2" -v uclk=$uclk -v bus=$bus_hz -v words=$((screen_bytes / 4)) -v frame=$((408 * 263)) \
        -v cas=$CAS -v trp=$tRP -v trcd=$tRCD -v trfc=$tRFC -v period=$refresh_period -v longest=$refresh_longest 'BEGIN {
        # The panel clock: UCLK by the kernel divider, which divides by it or by one more.
        if (model == "F100") { slow = uclk / 11 / frame; fast = uclk / 10 / frame }
        else { slow = uclk / 14 / frame; fast = uclk / 5 / frame }  # the LG panel (13) and the ODT one (5)
        # end: the display at its slowest, in long bursts, leaving the CPU its rows; at its fastest,
        # in short ones, each closing a row the CPU has open; the refresh as seldom as SDRAM allows
        # with one row to open again after it, or as often as MEMREFX reads in bus cycles, with two.
        if (end == "lo") { hz = slow; burst = 16; command = 1; closes = 0; every = longest; opened = 1 }
        else if (end == "hi") { hz = fast; burst = 4; command = 2; closes = 1; every = period; opened = 2 }
        else { hz = (slow + fast) / 2; burst = 8; command = 1.5; closes = 0.5; every = (period + longest) / 2; opened = 1.5 }
        bursts = hz * words / burst
        scan = (hz * words + bursts * (command + cas + closes * (trp + trcd)) + hz * words / 512 * (trp + trcd)) / bus
        refresh = (trp + trfc + opened * trcd) / every
        printf "%.5f %.5f %.2f\n", scan + refresh, scan, hz }'
}
# stretched CYCLES CORE L: the time, in core cycles, when L of the bus is lost while the core waits.
stretched() { awk -v c="$1" -v k="$2" -v l="$3" 'BEGIN { printf "%.1f\n", k + (c - k) / (1 - l) }'; }
read -r lost_f100_lo _ <<<"$(lost F100 lo)"; read -r lost_f100_mid _ <<<"$(lost F100 middle)"; read -r lost_f100_hi _ <<<"$(lost F100 hi)"
read -r lost_f200_lo _ <<<"$(lost F200 lo)"; read -r lost_f200_mid _ <<<"$(lost F200 middle)"; read -r lost_f200_hi _ <<<"$(lost F200 hi)"
# The blits' handheld is not named: its display may be either model's.
lost_blit_lo=$(printf '%s\n' "$lost_f100_lo" "$lost_f200_lo" | sort -g | head -n 1)
lost_blit_hi=$(printf '%s\n' "$lost_f100_hi" "$lost_f200_hi" | sort -g | tail -n 1)

# overhead_for LOOP DRAIN MS L: the overhead a (a fill's and an entry's together) at which LOOP takes
# MS with L of the bus lost.
overhead_for() {
    read -r c0 k <<<"$(blit_cycles "blit-$1-$2-0")"
    read -r c20 _ <<<"$(blit_cycles "blit-$1-$2-20")"
    awk -v c0="$c0" -v c20="$c20" -v k="$k" -v t="$3" -v hz=$clock -v l="$4" 'BEGIN {
        printf "%.4f\n", ((t / 1000 * hz - k) * (1 - l) - (c0 - k)) / ((c20 - c0) / 20) }'
}
# modelled_ms LOOP DRAIN A L: what the model gives LOOP's blit.
modelled_ms() {
    read -r c0 k <<<"$(blit_cycles "blit-$1-$2-0")"
    read -r c20 _ <<<"$(blit_cycles "blit-$1-$2-20")"
    awk -v c0="$c0" -v c20="$c20" -v k="$k" -v a="$3" -v hz=$clock -v l="$4" 'BEGIN {
        printf "%.4f\n", (k + (c0 - k + (c20 - c0) / 20 * a) / (1 - l)) / hz * 1000 }'
}
# nearest DRAIN SHAPE L: the overhead nearest to both blits, each weighted by its precision; the
# physical least where that is less.
nearest() {
    local a12 a8 s12 s8
    a12=$(overhead_for "$loop12" "$1" $blit12_ms "$3") a8=$(overhead_for "$2" "$1" "$blit8_ms" "$3")
    awk -v a12="$a12" -v a8="$a8" -v p12=$blit12_precision -v p8=$blit8_precision \
        -v d12="$(calc "x - y" x="$(modelled_ms "$loop12" "$1" 1 "$3")" y="$(modelled_ms "$loop12" "$1" 0 "$3")")" \
        -v d8="$(calc "x - y" x="$(modelled_ms "$2" "$1" 1 "$3")" y="$(modelled_ms "$2" "$1" 0 "$3")")" -v least=$((2 * overhead_low)) 'BEGIN {
        # Each blit misses by d ms more a cycle of overhead: the weighted least squares of both.
        w12 = (d12 / p12) ^ 2; w8 = (d8 / p8) ^ 2; a = (w12 * a12 + w8 * a8) / (w12 + w8)
        printf "%.4f\n", a < least ? least : a }'
}
least=$((2 * overhead_low))
# Each blit alone, in each shape of the 8-instruction loop, each drain, the bus lost at its ends.
declare -A a_lo a_hi a_mid
reproducible12=no reproducible8=no
for drain in all bus; do
    alone=()
    for shape in "$loop8" "$loop8x8"; do
        for l in "$lost_blit_lo" "$lost_blit_hi"; do
            alone+=("$(overhead_for "$loop12" $drain $blit12_ms "$l")" "$(overhead_for "$shape" $drain "$blit8_ms" "$l")")
        done
        # A blit is given by physically ordered costs where some loss within its range leaves it
        # an overhead of at least each access's command; the least loss leaves the most.
        awk -v a="$(overhead_for "$loop12" $drain $blit12_ms "$lost_blit_lo")" -v m=$least 'BEGIN { exit !(a >= m) }' && reproducible12=yes
        awk -v a="$(overhead_for "$shape" $drain "$blit8_ms" "$lost_blit_lo")" -v m=$least 'BEGIN { exit !(a >= m) }' && reproducible8=yes
    done
    a_lo[$drain]=$(printf '%s\n' "${alone[@]}" | sort -g | head -n 1 | awk -v m=$least '{ print ($1 < m ? m : $1) }')
    a_hi[$drain]=$(printf '%s\n' "${alone[@]}" | sort -g | tail -n 1 | awk -v m=$least '{ print ($1 < m ? m : $1) }')
    a_mid[$drain]=$(nearest $drain "$loop8" "$lost_f100_mid")
done
a=${a_mid[all]}
half=$(calc "a / 2" a="$a")

echo
echo "the model (not a measurement): the handheld's ARM920T at $(calc "c / 1e6" c=$clock) MHz, its SDRAM's timings; the published blits:"
# blit_line NAME LOOP MS PRECISION TEXT: the published blit against the model's, in the middle.
within=yes
blit_line() {
    local ms
    ms=$(modelled_ms "$2" all "$a" "$lost_f100_mid")
    awk -v n="$1" -v m="$3" -v y="$ms" -v p="$4" -v t="$5" 'BEGIN {
        printf "published blit %s: measured %.3f ms, modelled %.3f ms (%s; its precision %.4f ms)\n", n, m, y, t, p }'
    awk -v m="$3" -v y="$ms" -v p="$4" 'BEGIN { exit !((y - m) ^ 2 > p ^ 2) }' && within=no
    return 0
}
blit_line stm12 "$loop12" "$blit12_ms" $blit12_precision "12 instructions a pixel, 8 an iteration: the wiki's STM loop"
blit_line stm8 "$loop8" "$blit8_ms" $blit8_precision "8 instructions a pixel, 16 an iteration: the forum's FastBlitV2, 22.2 % less time"
awk -v y="$(modelled_ms "$loop8x8" all "$a" "$lost_f100_mid")" -v m="$blit8_ms" 'BEGIN {
    printf "published blit stm8 in 8 pixels an iteration: modelled %.3f ms (the same instructions in the wiki loop'"'"'s shape; %+.3f ms from the published)\n", y, y - m }'
echo "published blit SDL: measured $sdl_ms ms, not modelled (the library of the day's own loop, which the model does not know)"
if [ "$reproducible12" = no ] || [ "$reproducible8" = no ]; then
    echo "the model does not reproduce the published blits: its loops or its costs are wrong (docs/performance.md)" >&2
    exit 1
fi
awk -v c12="$(per "blit-$loop12-all-0" core_cycles $blit_frames)" -v c8="$(per "blit-$loop8-all-0" core_cycles $blit_frames)" \
    -v c88="$(per "blit-$loop8x8-all-0" core_cycles $blit_frames)" -v t12=$blit12_ms -v t8="$blit8_ms" -v hz=$clock 'BEGIN {
    n = 76800 / 8
    printf "the two loops differ by %.1f core cycles every 8 pixels (%.1f in 8 pixels an iteration), the published times by %.1f\n",
           (c12 - c8) / n, (c12 - c88) / n, (t12 - t8) / 1000 * hz / n }'
if [ "$within" = no ]; then
    echo "the blits: no physically ordered costs reproduce both within their precision (their memory traffic is the same, so" \
         "anything that costs memory costs both alike); the nearest are shown, and the range spans the overhead each gives alone"
else
    echo "the blits: both reproduced within their precision"
fi
awk -v a="$a" -v c="$CAS" -v lo="${a_lo[all]}" -v hi="${a_hi[all]}" -v blo="${a_lo[bus]}" -v bhi="${a_hi[bus]}" 'BEGIN {
    printf "solved: a line fill and a write-buffer entry %.1f cycles of overhead together (%.1f to %.1f; %.1f to %.1f where a fill waits only for the entry on the bus): " \
           "a line fill %.1f + %d cycles, an entry %.1f + 2 a word, parted evenly (the range spans the split)\n", a, lo, hi, blo, bhi, a / 2, (c + 8) * 2, a / 2 }'
awk -v ms="$(calc "c / hz * 1000" c="$(per blit-narrow-12 cycles $blit_frames)" hz=$clock)" -v t=$blit12_ms 'BEGIN {
    if (ms > t) printf "a 16-bit bus could not give them: blit stm12 would take at least %.3f ms\n", ms
    else printf "a 16-bit bus could give them: blit stm12 would take %.3f ms at the least overhead\n", ms }'
awk -v ms="$(calc "c / hz * 1000" c="$(per blit-closed-12 cycles $blit_frames)" hz=$clock)" 'BEGIN {
    printf "rows closed after each access could not give them: blit stm12 would take at least %.3f ms\n", ms }'
for model in F100 F200; do
    read -r lo scan_lo hz_lo <<<"$(lost "$model" lo)"
    read -r hi scan_hi hz_hi <<<"$(lost "$model" hi)"
    read -r mid _ _ <<<"$(lost "$model" middle)"
    awk -v m="$model" -v a="$hz_lo" -v b="$hz_hi" -v sl="$scan_lo" -v sh="$scan_hi" -v lo="$lo" -v hi="$hi" -v mid="$mid" -v bytes=$screen_bytes 'BEGIN {
        printf "the bus lost on the %s: %.1f %% (%.1f to %.1f): its display %.1f to %.1f Hz, %.1f to %.1f MB/s, %.1f to %.1f %% of the bus; the refresh the rest\n",
               m, 100 * mid, 100 * lo, 100 * hi, a, b, a * bytes / 1e6, b * bytes / 1e6, 100 * sl, 100 * sh }'
done
echo "a store of a word to the screen: the write-buffer entry's overhead, its word, and 0 to $((2 * tWR)) cycles until SDRAM takes it (tWR), and $(((tRP + tRCD) * bus_cycle)) more when it opens another row"

# The game's frame: each run it takes, in the background, then the rates under each model's loss.
echo >&2 "== the game's frame under the model: the middle, the seeds, each unknown at its ends"
game_program="$tree/tools/handheld/model/frame_count game"
# game_run NAME READ WRITE ACK DRAIN [SEED]
game_run() {
    in_background count "game-$1-short" "$(costs 32 "$2" "$3" "$(calc "w + k" w="$3" k="$4")" open "$5" "${6:-1}"),hot=$short" $game_program $short
    in_background count "game-$1-long" "$(costs 32 "$2" "$3" "$(calc "w + k" w="$3" k="$4")" open "$5" "${6:-1}"),hot=$long" $game_program $long
}
# rate NAME L: frames a second.
rate() {
    awk -v c="$(per "game-$1" cycles $frames)" -v k="$(per "game-$1" core_cycles $frames)" -v hz=$clock -v l="$2" 'BEGIN {
        printf "%.3f\n", hz / (k + (c - k) / (1 - l)) }'
}
ack_mid=$tWR ack_hi=$((2 * tWR))
game_run middle "$half" "$half" $ack_mid all
for seed in 2 3 4 5; do game_run "seed-$seed" "$half" "$half" $ack_mid all $seed; done
game_run write-low "$(calc "a - l" a="$a" l=$overhead_low)" $overhead_low $ack_mid all
game_run write-high $overhead_low "$(calc "a - l" a="$a" l=$overhead_low)" $ack_mid all
game_run ack-low "$half" "$half" 0 all
game_run ack-high "$half" "$half" $ack_hi all
bus_half=$(calc "a / 2" a="${a_mid[bus]}")
game_run drain-bus "$bus_half" "$bus_half" $ack_mid bus
game_run overhead-low "$(calc "a / 2" a="${a_lo[all]}")" "$(calc "a / 2" a="${a_lo[all]}")" $ack_mid all
game_run overhead-high "$(calc "a / 2" a="${a_hi[all]}")" "$(calc "a / 2" a="${a_hi[all]}")" $ack_mid all
for drain in all bus; do
    game_run "best-$drain" "$(calc "a - l" a="${a_lo[$drain]}" l=$overhead_low)" $overhead_low 0 $drain
    game_run "worst-$drain" $overhead_low "$(calc "a - l" a="${a_hi[$drain]}" l=$overhead_low)" $ack_hi $drain
done
settle

echo
awk -v c="$(per game-middle cycles $frames)" -v core="$(per game-middle core_cycles $frames)" -v fill="$(per game-middle fill_wait_cycles $frames)" \
    -v buffer="$(per game-middle buffer_wait_cycles $frames)" -v screen="$(per game-middle screen_wait_cycles $frames)" 'BEGIN {
    printf "the game'"'"'s frame in the middle, the bus to itself: %.0f cycles (%.0f of the core, %.0f waiting for line fills, %.0f for the write buffer, %.0f for the screen)\n",
           c, core, fill, buffer, screen }'
seeds=$(for name in middle seed-2 seed-3 seed-4 seed-5; do rate "$name" "$lost_f100_mid"; done)
awk -v s="$(tr '\n' ' ' <<<"$seeds")" 'BEGIN { n = split(s, r, " "); lo = hi = r[1]; for (i = 2; i <= n; i++) { if (r[i] < lo) lo = r[i]; if (r[i] > hi) hi = r[i] }
    printf "the data cache'"'"'s random replacement, seeds 1 to %d: %.2f to %.2f frames a second on the F100 (%.2f %% apart)\n", n, lo, hi, 100 * (hi - lo) / lo }'
hot=$(awk '$1 == "hot_code_lines" { print $2 }' "$work/game-middle-long")
awk -v hot="$hot" -v fill="$(calc "a / 2 + 20" a="$a")" -v c="$(per game-middle cycles $frames)" 'BEGIN {
    printf "the code a frame runs: %d lines of 32 bytes, %.1f KB of the 16 KB instruction cache; were each line fetched again every frame, %.0f cycles more (%.2f %%)\n",
           hot, hot * 32 / 1024, hot * fill, 100 * hot * fill / c }'
echo "not counted, bounded from their code: the kernel's tick (HZ 100) and the library's timer and background threads (waking every 10 ms for the sound): under 2 % of the core"
climb=$(sed -n 's/^static const uint64_t FANFARE_CHARGE = \([0-9]*\);$/\1/p' src/rules.h)
[ -n "$climb" ] || { echo "no FANFARE_CHARGE in src/rules.h to time a climb by" >&2; exit 1; }
declare -A middle_of worst_of best_of
for model in F100 F200; do
    m=${model,,}
    eval "lo=\$lost_${m}_lo mid=\$lost_${m}_mid hi=\$lost_${m}_hi"
    middle=$(rate middle "$mid")
    best=$(printf '%s\n' "$(rate best-all "$lo")" "$(rate best-bus "$lo")" | sort -g | tail -n 1)
    worst=$(printf '%s\n' "$(rate worst-all "$hi")" "$(rate worst-bus "$hi")" | sort -g | head -n 1)
    middle_of[$model]=$middle best_of[$model]=$best worst_of[$model]=$worst
    echo "each unknown at its ends on the $model, the others in the middle:"
    # end NAME TEXT LOW_RUN LOW_L LOW_TEXT HIGH_RUN HIGH_L HIGH_TEXT
    ends=""
    end() {
        local x y
        x=$(rate "$3" "$4") y=$(rate "$6" "$7")
        awk -v n="$2" -v lt="$5" -v ht="$8" -v a="$x" -v b="$y" -v m="$middle" 'BEGIN {
            printf "  %s: %.1f frames a second (%s) to %.1f (%s), %+.1f %% to %+.1f %%\n", n, a, lt, b, ht, 100 * (a / m - 1), 100 * (b / m - 1) }'
        ends+="$(awk -v a="$x" -v b="$y" -v k="$1" 'BEGIN { d = a - b; print (d < 0 ? -d : d), k }')"$'\n'
    }
    end split "the overhead, parted between a read and a write" write-low "$mid" "a write's $overhead_low cycles" \
        write-high "$mid" "$(printf '%.1f' "$(calc "a - l" a="$a" l=$overhead_low)")"
    end ack "a store to the screen, until SDRAM takes it" ack-low "$mid" "0 cycles" ack-high "$mid" "$ack_hi"
    end overhead "the overhead, as each blit alone gives it" overhead-low "$mid" "$(printf '%.1f' "${a_lo[all]}") cycles" \
        overhead-high "$mid" "$(printf '%.1f' "${a_hi[all]}")"
    end drain "what a line fill waits for" middle "$mid" "the whole write buffer" drain-bus "$mid" "the entry on the bus"
    end lost "the bus lost to the display and the refresh" middle "$lo" "$(printf '%.1f' "$(calc "100 * l" l="$lo")") %" \
        middle "$hi" "$(printf '%.1f' "$(calc "100 * l" l="$hi")") %"
    sets=$(sort -rn <<<"$ends" | head -n 1 | cut -d' ' -f2)
    case $sets in
    split) sets_text="how the cached memory's overhead parts between reads and writes: the game writes its buffer in halfwords, one write-buffer entry each" ;;
    ack) sets_text="how long a store to the screen holds the core after its word: 38,400 of them a frame" ;;
    overhead) sets_text="the overhead each published blit gives alone: no physically ordered costs give both" ;;
    drain) sets_text="whether a line fill waits for the whole write buffer, which no source here settles" ;;
    lost) sets_text="how much of the bus the display and the refresh take: its bursts, the rows it closes, the refresh's interval" ;;
    esac
    awk -v n="$model" -v m="$middle" -v lo="$worst" -v hi="$best" 'BEGIN {
        printf "modelled %s: the game runs at %.0f frames a second (%.1f to %.1f, %+.0f%% to %+.0f%%, where the sources and the published blits leave the unknowns)\n",
               n, m, lo, hi, 100 * (lo / m - 1), 100 * (hi / m - 1) }'
    echo "what sets the $model's range: $sets_text"
    awk -v n="$model" -v climb="$climb" -v m="$middle" -v lo="$worst" -v hi="$best" 'BEGIN {
        printf "a climb to the fanfare on the %s, %d frames of B in green: %.1f s (%.1f to %.1f)\n", n, climb, climb / m, climb / hi, climb / lo }'
done

# A handheld's own figures beside the model's, and the costs solved again with them.
if [ -n "$measured" ]; then
    value() { sed -n "s/^$1 = //p" "$measured"; }
    fps=$(value frames_per_second)
    model=$(value model)
    echo
    if [ "$model" != F100 ] && [ "$model" != F200 ]; then
        echo "the file does not say which model the handheld is (model = $model): compared with the F100's"
        model=F100
    fi
    m=${model,,}
    eval "lo=\$lost_${m}_lo mid=\$lost_${m}_mid hi=\$lost_${m}_hi"
    awk -v f="$fps" -v m="${middle_of[$model]}" -v lo="${worst_of[$model]}" -v hi="${best_of[$model]}" 'BEGIN {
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
    fill_ms=$(value memory_fill_ms)
    [ -n "$fill_ms" ] ||
        echo "  it has no memory_fill_ms (an older charge-measure wrote it): a write's overhead is not solved from it, and the range spans its split"
    # Each time solved in turn, linear in its cost: memory_fill_ms (the library's clear_to_color, all
    # write-buffer entries) gives a write's overhead; memory_blit_ms (charge-measure's own loop,
    # counted: blit_count plain) then a read's; screen_copy_ms (a copy as glibc's memcpy makes it,
    # 38,400 STR of a word as the library's blit) a store to the screen's.
    fill_program="$tree/tools/handheld/model/frame_count fill"
    for drain in all bus; do
        run_blit "fill-$drain-0" "$fill_program" "$(costs 32 0 0 0 open $drain)"
        run_blit "fill-$drain-20" "$fill_program" "$(costs 32 0 20 0 open $drain)"
    done
    settle
    # solve NAME MS L: the cost at which NAME's runs at 0 and 20 take MS at the handheld's clock.
    solve() {
        read -r c0 k <<<"$(blit_cycles "$1-0")"
        read -r c20 _ <<<"$(blit_cycles "$1-20")"
        awk -v c0="$c0" -v c20="$c20" -v k="$k" -v t="$2" -v hz="$hz" -v l="$3" 'BEGIN {
            printf "%.4f\n", ((t / 1000 * hz - k) * (1 - l) - (c0 - k)) / ((c20 - c0) / 20) }'
    }
    declare -A write_at
    for drain in all bus; do
        for l in lo mid hi; do
            eval "loss=\$$l"
            if [ -n "$fill_ms" ]; then write_at[$drain-$l]=$(solve "fill-$drain" "$fill_ms" "$loss"); else write_at[$drain-$l]=""; fi
        done
    done
    # The read's runs at the write the fill gave (or, without it, the overhead parted evenly).
    for drain in all bus; do
        for l in lo mid hi; do
            w=${write_at[$drain-$l]}
            if [ -n "$w" ]; then
                run_blit "plain-$drain-$l-0" "$(blit_program plain)" "$(costs 32 0 "$w" 0 open $drain)"
                run_blit "plain-$drain-$l-20" "$(blit_program plain)" "$(costs 32 20 "$w" 0 open $drain)"
            else
                run_blit "plain-$drain-$l-0" "$(blit_program plain)" "$(costs 32 0 0 0 open $drain)"
                run_blit "plain-$drain-$l-20" "$(blit_program plain)" "$(costs 32 10 10 0 open $drain)"
            fi
        done
    done
    settle
    declare -A read_at
    for drain in all bus; do
        for l in lo mid hi; do
            eval "loss=\$$l"
            r=$(solve "plain-$drain-$l" "$(value memory_blit_ms)" "$loss")
            if [ -n "${write_at[$drain-$l]}" ]; then read_at[$drain-$l]=$r; else read_at[$drain-$l]=$(calc "x / 2" x="$r"); write_at[$drain-$l]=$(calc "x / 2" x="$r"); fi
            run_blit "copy-$drain-$l-0" "$(blit_program copy)" "$(costs 32 "${read_at[$drain-$l]}" "${write_at[$drain-$l]}" 0 open $drain)"
            run_blit "copy-$drain-$l-20" "$(blit_program copy)" "$(costs 32 "${read_at[$drain-$l]}" "${write_at[$drain-$l]}" 20 open $drain)"
        done
    done
    settle
    declare -A screen_at
    for drain in all bus; do
        for l in lo mid hi; do
            eval "loss=\$$l"
            screen_at[$drain-$l]=$(solve "copy-$drain-$l" "$(value screen_copy_ms)" "$loss")
        done
    done
    if [ -z "$fill_ms" ]; then
        # Without the fill the split is the even one, and where the copy then leaves a store to the
        # screen cheaper than an entry, the store is taken at the entry's, the least the order allows.
        for key in "${!screen_at[@]}"; do
            if awk -v s="${screen_at[$key]}" -v w="${write_at[$key]}" 'BEGIN { exit !(s < w) }'; then
                [ "$key" != all-mid ] ||
                    echo "  with the overhead parted evenly, the copy leaves a store to the screen cheaper than an entry: taken at an entry's"
                screen_at[$key]=${write_at[$key]}
            fi
        done
    fi
    r=${read_at[all-mid]} w=${write_at[all-mid]} s=${screen_at[all-mid]}
    echo "solved again with the handheld's memory_blit_ms $(value memory_blit_ms) ms, memory_fill_ms ${fill_ms:-(none)} ms and screen_copy_ms $(value screen_copy_ms) ms:" \
         "a line fill's overhead $(printf '%.1f' "$r") cycles, a write-buffer entry's $(printf '%.1f' "$w") (the blits: $(printf '%.1f' "$a") together)," \
         "a store to the screen $(printf '%.1f' "$(calc "s - w" s="$s" w="$w")") cycles after an entry's (the timings: 0 to $ack_hi)"
    if ! awk -v r="$r" -v w="$w" -v s="$s" 'BEGIN { exit !(r >= 0 && w >= 0 && s >= w) }'; then
        echo "the handheld's times are shorter than physically ordered costs allow (a cost below nothing, or a store to the screen cheaper than an entry): the model's core or its loops are wrong there"
    else
        # The game with them, the middle and the corners the handheld's figures still leave: the loss
        # and what a line fill waits for, each re-solved at its own loss (and, without the fill, the split).
        game_run measured "$r" "$w" "$(calc "s - w" s="$s" w="$w")" all
        for drain in all bus; do
            for l in lo hi; do
                r=${read_at[$drain-$l]} w=${write_at[$drain-$l]} s=${screen_at[$drain-$l]}
                if [ -n "$fill_ms" ]; then
                    game_run "measured-$drain-$l" "$r" "$w" "$(calc "s - w" s="$s" w="$w")" $drain
                else
                    a_again=$(calc "r + w" r="$r" w="$w")
                    if [ $l = lo ]; then w=$overhead_low; else w=$(calc "a - l" a="$a_again" l=$overhead_low); fi
                    game_run "measured-$drain-$l" "$(calc "a - w" a="$a_again" w="$w")" "$w" "$(calc "s - x" s="$s" x="${write_at[$drain-$l]}")" $drain
                fi
            done
        done
        settle
        remodelled=$(clock=$hz; rate measured "$mid")
        narrowed=$(clock=$hz; printf '%s\n' "$(rate measured-all-lo "$lo")" "$(rate measured-bus-lo "$lo")" "$(rate measured-all-hi "$hi")" "$(rate measured-bus-hi "$hi")" | sort -g | tr '\n' ' ')
        awk -v f="$fps" -v m="$remodelled" 'BEGIN {
            printf "the model with them: %.1f frames a second; model - measured: %+.1f %%\n", m, 100 * (m / f - 1) }'
        awk -v n="$model" -v r="$narrowed" -v lo="${worst_of[$model]}" -v hi="${best_of[$model]}" 'BEGIN {
            split(r, x, " "); a = x[1]; b = x[4]
            printf "with them the %s'"'"'s range narrows from %.0f to %.0f to %.1f to %.1f frames a second: %.1f %% of its width is left\n",
                   n, lo, hi, a, b, 100 * (b - a) / (hi - lo) }'
    fi
fi
