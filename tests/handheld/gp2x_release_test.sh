#!/usr/bin/env bash
# Checks on the handheld release, built by the handheld's own toolchain
# (tools/handheld/toolchain/open2x-toolchain.sh) with cmake/gp2x.cmake, and run under qemu-arm on an ARMv4T
# core (ti925t, the ARM920T's architecture). The release's tree and the toolchain's prefix come in
# CHARGE_GP2X_RELEASE and CHARGE_OPEN2X; either empty: skipped.
#   gp2x_release_test.sh toolchain   GCC 4.0.2 and binutils 2.16.1 built the game and the
#                                    measurement, every one of their objects as gnu++98
#   gp2x_release_test.sh missing     cmake/gp2x.cmake names a missing compiler or config script,
#                                    once, and says what to install or pass
#   gp2x_release_test.sh binary      the game and the measurement: static 32-bit ARM, old ABI, for
#                                    Linux 2.x
#   gp2x_release_test.sh armv4t      their whole text holds no ARMv5 or later instruction
#   gp2x_release_test.sh unpaced DESKTOP_PACING_OBJECT
#                                    the game holds none of the desktop's pacing code
#   gp2x_release_test.sh padless DESKTOP_GAMEPAD_OBJECT
#                                    nor any of the desktop's gamepad
#   gp2x_release_test.sh screen-ioctls
#                                    neither the game nor the measurement asks the handheld's screen
#                                    driver for the retrace, which it would misread as an order
#   gp2x_release_test.sh usage       under qemu-arm: --help gives 0 with the usage, a bad interval or
#                                    an unknown option 2 with the usage
#   gp2x_release_test.sh measure-file
#                                    under qemu-arm: the measurement says in one line that it cannot
#                                    write its file, at once, and ends with 1
#   gp2x_release_test.sh frames DESKTOP_FRAME_DUMP SOURCE
#                                    frame_dump under qemu-arm writes the desktop's bytes, from the
#                                    committed art and from stand-ins
#   gp2x_release_test.sh cost        on the emulated ARMv4T, the game's frame costs within 1 % of the
#                                    bare loop's instructions and bytes
#   gp2x_release_test.sh model SOURCE
#                                    the cycle model gives each published blit, its figures for the
#                                    F100 and the F200 are the ones docs/performance.md gives, and
#                                    the desktop's pace is the F100's middle
#   gp2x_release_test.sh doubled     with either published loop's instructions doubled, the model
#                                    no longer reproduces the blits, and says so
#   gp2x_release_test.sh measured    --measured on a handheld's file made by hand gives the
#                                    comparison and the range it narrows to, an older file without
#                                    memory_fill_ms too; on one that is not a measurement, one line
#                                    and 2
# Exit 77: the check cannot run here.
set -euo pipefail
check=$1
build=${CHARGE_GP2X_RELEASE:-} prefix=${CHARGE_OPEN2X:-}
if [ -z "$build" ] || [ -z "$prefix" ]; then
    echo "no handheld toolchain: its sources (open2x-toolchain-src.tar.xz) are not at ../shared/open2x/;" \
         "tools/handheld/toolchain/open2x-toolchain.sh says where to get them"
    exit 77
fi
target=arm-open2x-linux
tools=$prefix/bin/$target-
game=$build/charge
measure=$build/charge-measure
qemu=(qemu-arm -cpu ti925t)
. "$(dirname "$0")/../helpers/shell_test.sh"
# Each of the game's own objects, by the targets that hold them.
shopt -s nullglob
objects() {
    printf '%s\n' "$build"/CMakeFiles/{settings,gpio_pad,game,platform,charge,measure,charge-measure}.dir/src/*.o \
        "$build"/tests/programs/CMakeFiles/{headless_game,frame_dump,bare_frame}.dir/*.o "$build"/tools/handheld/model/CMakeFiles/frame_count.dir/*.o
}
# The toolchain's binutils 2.16 predate some of readelf's options: Debian's read its output.
readelf=arm-linux-gnueabi-readelf

case $check in
toolchain)
    cxx=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "$build"/CMakeFiles/*/CMakeCXXCompiler.cmake)
    [ "$cxx" = "${tools}g++" ] || failed "the release was configured with '$cxx', not ${tools}g++"
    "${tools}g++" --version | head -n 1 | grep -q ' 4\.0\.2$' || failed "g++ is not 4.0.2: $("${tools}g++" --version | head -n 1)"
    for tool in as ld; do
        "$tools$tool" --version | head -n 1 | grep -q ' 2\.16\.1$' || failed "$tool is not binutils 2.16.1"
    done
    count=0
    for o in $(objects); do
        count=$((count + 1))
        comment=$("$readelf" -p .comment "$o" | grep -o 'GCC: .*' | sort -u || true)
        [ "$comment" = "GCC: (GNU) 4.0.2" ] || failed "$(basename "$o") was built by '$comment'"
    done
    [ "$count" -ge 9 ] || failed "only $count objects found in $build"
    # Each of the game's sources compiled as gnu++98 by that compiler (CMake's record of the commands).
    sources=$(grep -o '"file": "[^"]*"' "$build/compile_commands.json" | wc -l)
    [ "$sources" -ge 9 ] || failed "only $sources sources in compile_commands.json"
    grep '"command": ' "$build/compile_commands.json" | grep -v -- "-std=gnu++98" && failed "compiled without -std=gnu++98"
    grep '"command": ' "$build/compile_commands.json" | grep -vF -- "${tools}g++ " && failed "compiled by another compiler"
    ;;
missing)
    source=$(cd "$(dirname "$0")/../.." && pwd)
    # configure_says PREFIX TEXT...: configuring with that prefix fails, saying each TEXT, and no
    # other CMake error comes after the first.
    configure_says() {
        local prefix=$1 out
        shift
        rm -rf "$scratch/tree"
        if out=$(PATH=/usr/bin:/bin cmake -S "$source" -B "$scratch/tree" -DCMAKE_TOOLCHAIN_FILE="$source/cmake/gp2x.cmake" \
                       -DGP2X_PREFIX="$prefix" 2>&1); then
            failed "configured with prefix $prefix"; return
        fi
        [ "$(grep -c 'CMake Error' <<<"$out")" -eq 1 ] || failed "prefix $prefix: more than one error: $out"
        out=$(tr '\n' ' ' <<<"$out" | tr -s ' ')
        for want in "$@"; do
            grep -qF -- "$want" <<<"$out" || failed "prefix $prefix: the message does not say \"$want\": $out"
        done
    }
    configure_says "$scratch/none/arm-nothing-linux-" "cannot find the handheld's compiler $scratch/none/arm-nothing-linux-g" \
        "tools/handheld/toolchain/open2x-toolchain.sh" "-DGP2X_PREFIX="
    # The real compiler with no config script beside it or on the PATH.
    mkdir -p "$scratch/bin"
    ln -s "${tools}g++" "$scratch/bin/arm-lone-linux-g++"
    ln -s "${tools}gcc" "$scratch/bin/arm-lone-linux-gcc"
    configure_says "$scratch/bin/arm-lone-linux-" "cannot find gp2x-allegro-config" "-DGP2X_ALLEGRO_PREFIX="
    ;;
binary)
    for binary in "$game" "$measure"; do
        name=$(basename "$binary")
        header=$("$readelf" -h -l "$binary")
        grep -q 'Class: *ELF32' <<<"$header" || failed "$name: not a 32-bit ELF"
        grep -q 'Machine: *ARM' <<<"$header" || failed "$name: not an ARM executable"
        grep -q 'Type: *EXEC' <<<"$header" || failed "$name: not a plain executable"
        ! grep -qE '^ *(INTERP|DYNAMIC) ' <<<"$header" || failed "$name: dynamically linked"
        flags=$(sed -n 's/^ *Flags: *\(0x[0-9a-f]*\).*/\1/p' <<<"$header")
        [ $((flags >> 24)) -eq 0 ] || failed "$name: EABI version $((flags >> 24)) in e_flags $flags, not the old ABI"
        ! "$readelf" -S "$binary" | grep -q '\.ARM\.attributes' || failed "$name: has EABI attributes"
        kernel=$("$readelf" -n "$binary" | sed -n 's/^ *OS: Linux, ABI: //p')
        [[ $kernel == 2.[0-4].* ]] || failed "$name asks for Linux '$kernel', not 2.4 or older"
        echo "$name: e_flags $flags, Linux $kernel"
    done
    ;;
armv4t)
    # Where the line is drawn: an instruction is newer than ARMv4T when binutils' disassembler reads
    # it differently for ARMv4T (undefined, unpredictable or another instruction) than for the
    # newest architecture; and by name, what ARMv5 to ARMv7 added. The old toolchain marks no data
    # in the text, so literal pools are read as instructions too: a word of data that happened to
    # read as a newer instruction would be counted, so the count is an upper bound.
    newer() {
        local binary=$1
        arm-linux-gnueabi-objdump -d --no-show-raw-insn -m armv4t "$binary" | awk '/^ *[0-9a-f]+:/' >"$scratch/v4t"
        arm-linux-gnueabi-objdump -d --no-show-raw-insn -m arm "$binary" | awk '/^ *[0-9a-f]+:/' >"$scratch/newest"
        [ "$(wc -l <"$scratch/v4t")" -eq "$(wc -l <"$scratch/newest")" ] || echo "the listings do not line up"
        paste -d '\n' "$scratch/v4t" "$scratch/newest" | awk 'NR % 2 { v4t = $0; next } $0 != v4t { print "v4t: " v4t " | newest: " $0 }'
        awk -F '\t' '{ split($2, word, " ") }
            word[1] ~ /^(blx|clz|bkpt|ldrd|strd|pld|pli|mcrr|mrrc|cdp2|ldc2|stc2|mcr2|mrc2|qadd|qsub|qdadd|qdsub|smla[bt]|smlal[bt]|smlaw|smul[bt]|smulw|ldrex|strex|clrex|rev|sxt|uxt|dmb|dsb|isb|movw|movt|ubfx|sbfx|bfi|bfc|rbit|sdiv|udiv|wfi|wfe|sev|yield|cps|srs|rfe|setend|sel|pkh|usad|umaal)/ {
                print "by name: " $0 }' "$scratch/newest"
    }
    for binary in "$measure" "$game"; do
        found=$(newer "$binary")
        lines=$(wc -l <"$scratch/v4t")
        [ "$lines" -gt 100000 ] || failed "only $lines instructions disassembled in $(basename "$binary")"
        [ -z "$found" ] || { failed "instructions newer than ARMv4T in the release's $(basename "$binary"):"; head -n 20 <<<"$found"; }
    done
    # The same check finds them in Debian's armel C library, which is built for ARMv5T.
    printf 'int main(void) { return 0; }\n' >"$scratch/main.c"
    arm-linux-gnueabi-gcc -static -O2 "$scratch/main.c" -o "$scratch/armv5t"
    control=$(newer "$scratch/armv5t" | wc -l)
    [ "$control" -gt 0 ] || failed "the check finds nothing newer than ARMv4T even in Debian's ARMv5T C library"
    echo "instructions disassembled: $lines, newer than ARMv4T: $(grep -c . <<<"$found" || true)" \
         "(Debian's ARMv5T C library: $control)"
    ;;
usage)
    status=0
    out=$("${qemu[@]}" "$game" --help 2>&1) || status=$?
    [ "$status" -eq 0 ] && grep -q "^usage: charge INTERVAL_MS" <<<"$out" || failed "--help: exit $status, $out"
    for arg in "" abc 0 -5 1800001 " 12"; do
        status=0
        err=$("${qemu[@]}" "$game" "$arg" 2>&1 >/dev/null) || status=$?
        [ "$status" -eq 2 ] || failed "interval '$arg': exit $status, not 2"
        grep -q "usage: charge INTERVAL_MS" <<<"$err" || failed "interval '$arg': no usage in: $err"
    done
    status=0
    err=$("${qemu[@]}" "$game" 2>&1 >/dev/null) || status=$?
    [ "$status" -eq 2 ] && grep -q "the interval is missing" <<<"$err" || failed "no interval: exit $status, $err"
    for option in -x --pace=50; do
        status=0
        err=$("${qemu[@]}" "$game" "$option" 1000 2>&1 >/dev/null) || status=$?
        [ "$status" -eq 2 ] && grep -q "^charge: unknown option $option (usage: charge INTERVAL_MS" <<<"$err" ||
            failed "option '$option': exit $status, $err"
    done
    ;;
measure-file)
    # Before the library starts, so qemu-arm runs it: each unwritable file in one line, with 1, and
    # long before the 30 seconds of a measurement.
    touch "$scratch/a-file"
    for file in "$scratch/no-folder/charge-measured.txt" "$scratch/a-file/charge-measured.txt"; do
        status=0
        start=$(date +%s)
        out=$("${qemu[@]}" "$measure" "$file" 2>"$scratch/err") || status=$?
        [ "$status" -eq 1 ] || failed "$file: exit $status, not 1"
        [ -z "$out" ] || failed "$file: said on stdout: $out"
        [ "$(wc -l <"$scratch/err")" -eq 1 ] && grep -q "^charge-measure: cannot write $file: " "$scratch/err" ||
            failed "$file: not one line saying so: $(cat "$scratch/err")"
        [ $(($(date +%s) - start)) -lt 10 ] || failed "$file: said after $(($(date +%s) - start)) s"
    done
    status=0
    out=$("${qemu[@]}" "$measure" --help 2>&1) || status=$?
    [ "$status" -eq 0 ] && grep -q "^usage: charge-measure \[FILE\]" <<<"$out" || failed "--help: exit $status, $out"
    status=0
    err=$("${qemu[@]}" "$measure" one two 2>&1 >/dev/null) || status=$?
    [ "$status" -eq 2 ] && grep -q "usage: charge-measure" <<<"$err" || failed "two files: exit $status, $err"
    ;;
unpaced | padless)
    # What a desktop's pace or gamepad is made of: every symbol its objects define, but the weak
    # ones that any object may have, and the name of its setting.
    desktop_objects=("${@:2}")
    case $check in
        unpaced) what="pacing" setting=frames_per_second least=5 ;;
        padless) what="gamepad" setting=pad_start least=3 ;;
    esac
    for object in "${desktop_objects[@]}"; do
        [ -f "$object" ] || { failed "no desktop $what object at $object"; exit $fail; }
    done
    symbols() { "$1" -C --defined-only "$2" | awk '$2 !~ /^[WwVv]$/ && $3 !~ /^\./ { $1 = ""; $2 = ""; sub(/^  /, ""); print }' | sort -u; }
    for object in "${desktop_objects[@]}"; do symbols nm "$object"; done | sort -u >"$scratch/desktop"
    symbols arm-linux-gnueabi-nm "$build/charge" >"$scratch/release"
    [ "$(wc -l <"$scratch/desktop")" -ge "$least" ] || failed "only $(wc -l <"$scratch/desktop") symbols in ${desktop_objects[*]}"
    [ "$(wc -l <"$scratch/release")" -gt 1000 ] || failed "only $(wc -l <"$scratch/release") symbols in the release's game"
    both=$(comm -12 "$scratch/desktop" "$scratch/release")
    [ -z "$both" ] || failed "the desktop's $what code in the release's game: $both"
    ! grep -qa "$setting" "$build/charge" || failed "the release's game names the $what setting $setting"
    echo "the desktop's $what defines $(wc -l <"$scratch/desktop") symbols; the release's game, of its" \
         "$(wc -l <"$scratch/release"), defines $(grep -c . <<<"$both" || true) of them"
    ;;
screen-ioctls)
    # The handheld's framebuffer driver takes any ioctl it does not know itself as one of its own
    # orders, read from the caller's buffer; the library's retrace query is one (FBIOGET_VBLANK,
    # 0x80204612, which ARM code loads from a literal pool, so it would stand in the binary).
    for binary in "$game" "$measure"; do
        vblank=$(python3 -c 'import sys; print(open(sys.argv[1], "rb").read().count(bytes.fromhex("12462080")))' "$binary")
        [ "$vblank" -eq 0 ] || failed "the release's $(basename "$binary") asks the screen driver for the retrace (FBIOGET_VBLANK) $vblank times"
        echo "the release's $(basename "$binary") holds FBIOGET_VBLANK $vblank times"
    done
    ;;
frames)
    desktop=$2 source=$3
    mkdir -p "$scratch"/{arm,desktop}/{art,standins} "$scratch/empty"
    (cd "$source" && "${qemu[@]}" "$build/tests/programs/frame_dump" "$scratch/arm/art") || failed "frame_dump under qemu-arm failed"
    (cd "$source" && "$desktop" "$scratch/desktop/art") || failed "the desktop's frame_dump failed"
    (cd "$scratch/empty" && "${qemu[@]}" "$build/tests/programs/frame_dump" "$scratch/arm/standins" 2>/dev/null) ||
        failed "frame_dump under qemu-arm failed with stand-ins"
    (cd "$scratch/empty" && "$desktop" "$scratch/desktop/standins" 2>/dev/null) || failed "the desktop's frame_dump failed with stand-ins"
    count=0
    for frame in "$scratch"/desktop/*/*.rgb565; do
        count=$((count + 1))
        arm=$scratch/arm/${frame#"$scratch"/desktop/}
        [ -f "$arm" ] || { failed "no $arm"; continue; }
        [ "$(stat -c %s "$frame")" -eq $((320 * 240 * 2)) ] || failed "$frame is not 320 x 240 x 16 bits"
        cmp -s "$frame" "$arm" || failed "${frame#"$scratch"/desktop/}: $(cmp -l "$frame" "$arm" | wc -l) bytes differ"
    done
    [ "$count" -eq 24 ] || failed "$count frames, not 24"
    # The states differ from each other, so equal files mean equal drawing.
    [ "$(cat "$scratch"/desktop/*/*.rgb565 | wc -c)" -gt 0 ] &&
        [ "$(md5sum "$scratch"/desktop/art/*.rgb565 | cut -d' ' -f1 | sort -u | wc -l)" -eq 12 ] ||
        failed "the twelve states of the art do not all differ"
    echo "frames compared: $count"
    ;;
cost)
    out=$("$(dirname "$0")/../../tools/handheld/model/arm-frame-cost.sh" "$build" 2>&1) || { echo "$out"; exit 1; }
    echo "$out"
    for figure in instructions loads stores load_bytes store_bytes; do
        ratio=$(awk -v f="$figure" '$1 == f { print $4 }' <<<"$out")
        [ -n "$ratio" ] || { failed "no $figure in the figures"; continue; }
        awk -v r="$ratio" 'BEGIN { exit !(r >= 0.99 && r <= 1.01) }' || failed "$figure: game / bare $ratio, not within 1 %"
    done
    echo "report: a frame on the emulated ARMv4T: $(awk '$1 == "instructions" { printf "%s instructions, %s of the bare loop", $2, $4 }' <<<"$out");" \
         "$(sed -n "s/^modelled F100: //p" <<<"$out")"
    ;;
model)
    # Each published blit as the model gives it: within its precision, or, where no physically
    # ordered costs give both, saying so with the nearest; each model's figures as
    # docs/performance.md gives them, within rounding; and the desktop's pace, the F100's middle.
    source=$2
    out=$("$(dirname "$0")/../../tools/handheld/model/arm-frame-cost.sh" "$build" 2>&1) || { echo "$out"; exit 1; }
    echo "$out" | sed -n '/^the model/,$p'
    nearest=$(grep -c "^the blits: no physically ordered costs reproduce both within their precision" <<<"$out" || true)
    for blit in stm12 stm8; do
        line=$(grep "^published blit $blit: " <<<"$out") || { failed "no published blit $blit in the model's figures"; continue; }
        # Within its precision, or (the nearest) within 2 %.
        awk -v l="$line" -v nearest="$nearest" 'BEGIN { match(l, /measured [0-9.]+/); m = substr(l, RSTART + 9, RLENGTH - 9)
            match(l, /modelled [0-9.]+/); y = substr(l, RSTART + 9, RLENGTH - 9)
            match(l, /precision [0-9.]+/); p = substr(l, RSTART + 10, RLENGTH - 10)
            if (nearest) p = 0.02 * m
            exit !(m > 0 && p > 0 && (y - m) ^ 2 <= p ^ 2) }' || failed "not within its precision: $line"
    done
    grep -q "^published blit SDL: measured 7.669 ms" <<<"$out" || failed "the model does not name the library's published blit"
    docs=$source/docs/performance.md
    # row NAME: the middle and range that the docs' table of results gives for NAME.
    row() { sed -n "s/^| $1 | \([0-9.]*\)[^|]*| \([0-9.]*\) to \([0-9.]*\)[^|]*|.*/\1 \2 \3/p" "$docs"; }
    same() {
        awk -v a="$2" -v b="$3" 'BEGIN { n = split(a, x, " "); m = split(b, y, " "); if (n != 3 || m != 3) exit 1
            for (i = 1; i <= 3; i++) { d = x[i] - y[i]; if (d < 0) d = -d; if (d > 0.051 && d > 0.0051 * x[i]) exit 1 } }' ||
            failed "$1: the docs say '$3', the model computes '$2'"
    }
    for model in F100 F200; do
        rate=$(sed -n "s/^modelled $model: the game runs at \([0-9.]*\) frames a second (\([0-9.]*\) to \([0-9.]*\),.*/\1 \2 \3/p" <<<"$out")
        climb=$(sed -n "s/^a climb to the fanfare on the $model[^:]*: \([0-9.]*\) s (\([0-9.]*\) to \([0-9.]*\)).*/\1 \2 \3/p" <<<"$out")
        [ -n "$rate" ] && [ -n "$climb" ] || { failed "the model printed no figures for the $model"; continue; }
        grep -q "^what sets the $model's range: " <<<"$out" || failed "the model does not say what sets the $model's range"
        same "the game's frame rate on the $model" "$rate" "$(row "the game's frame rate on the $model")"
        same "a climb to the fanfare on the $model" "$climb" "$(row "a climb to the fanfare on the $model")"
        echo "the model: on the $model the game $rate frames a second, a climb $climb s"
        [ "$model" = F100 ] && middle=$(awk '{ printf "%.0f", $1 }' <<<"$rate")
    done
    [ -n "${middle:-}" ] || exit $fail
    pace=$(sed -n 's/^set(CHARGE_MODELLED_FRAMES_PER_SECOND \([0-9]*\))$/\1/p' "$source/cmake/desktop_config.cmake")
    [ "$pace" = "$middle" ] || failed "the desktop's pace is $pace, the F100's middle $middle"
    grep -q "modelled $middle frames a second" "$source/README.md" || failed "the README does not give the pace, $middle"
    ;;
doubled)
    # Each row: the loops the model runs for the 12- and the 8-instruction blit.
    for loops in "stm24 stm8 stm8x8" "stm12 stm16 stm16x8"; do
        status=0
        out=$(CHARGE_BLIT_LOOPS="$loops" "$(dirname "$0")/../../tools/handheld/model/arm-frame-cost.sh" "$build" 2>&1) || status=$?
        [ "$status" -ne 0 ] || failed "loops $loops: the model ran to its end"
        grep -q "the model does not reproduce the published blits" <<<"$out" || failed "loops $loops: it does not say the blits are not reproduced"
        ! grep -q "^modelled: " <<<"$out" || failed "loops $loops: it gave a frame rate"
        grep "^published blit stm" <<<"$out" | sed "s/^/loops $loops: /"
    done
    ;;
measured)
    model=$(dirname "$0")/../../tools/handheld/model/arm-frame-cost.sh
    keys="frames_per_second = 74.6
screen_copy_ms = 3.1
memory_blit_ms = 7.4
memory_fill_ms = 2.9
memtimex0 = 0x7777
memtimex1 = 0x07F2
memcfgx = 0x001A
fclk_hz = 199065600
kernel = 2.4.26-open2x #1 Sat Jan 5 2008
model = F100
firmware = Open2x 2.0
emulated = no"
    # Each row: a name, and how a handheld's file is made from the good one.
    while IFS='|' read -r name make; do
        printf '%s\n' "$keys" >"$scratch/good.txt"
        (cd "$scratch" && eval "$make") <"$scratch/good.txt" >"$scratch/$name.txt"
        status=0
        out=$("$model" --measured "$scratch/$name.txt" "$build" 2>&1) || status=$?
        [ "$status" -eq 2 ] || failed "$name: status $status, not 2"
        [ "$(grep -c . <<<"$out")" -eq 1 ] || failed "$name: not one line: $out"
        grep -q "is not a handheld's measurement" <<<"$out" || failed "$name: it does not say it is not a measurement: $out"
        echo "$name: $out"
    done <<'ROWS'
emulated|sed 's/^emulated = no$/emulated = yes/'
truncated|head -n 6
cut_in_a_line|head -c 100
not_a_number|sed 's/^frames_per_second = .*/frames_per_second = fast/'
fill_not_a_number|sed 's/^memory_fill_ms = .*/memory_fill_ms = 0/'
register_not_a_number|sed 's/^memtimex1 = .*/memtimex1 = 0x07G2/'
not_key_value|sed '3s/ = /: /'
a_key_twice|sed 's/^\(model = F100\)$/\1\nmodel = F200/'
emulated_neither|sed 's/^emulated = no$/emulated = maybe/'
empty|true
ROWS
    printf '%s\n' "$keys" >"$scratch/measured.txt"
    out=$("$model" --measured "$scratch/measured.txt" "$build" 2>&1) || { echo "$out"; failed "a good file: the model failed"; exit $fail; }
    line=$(grep "^measured: " <<<"$out") || { failed "no comparison line"; exit $fail; }
    echo "$line"
    # The model's middle and its difference from the file's 74.6, each as the line gives them.
    awk -v l="$line" 'BEGIN {
        if (!match(l, /^measured: 74\.6 frames a second; model: [0-9]+ \(range [0-9]+ to [0-9]+\); model - measured: [-+][0-9.]+ %$/)) exit 1
        split(l, w, " "); m = w[7]; d = w[15]; exit !((100 * (m / 74.6 - 1) - d) ^ 2 < 0.8 ^ 2) }' ||
        failed "the comparison line is not as it should be: $line"
    grep -q "^modelled F100: the game runs at $(awk '{ print $7 }' <<<"$line") frames a second (" <<<"$out" ||
        failed "the comparison's model is not the F100's middle"
    grep -q "^solved again with the handheld's memory_blit_ms 7.4 ms, memory_fill_ms 2.9 ms and screen_copy_ms 3.1 ms: " <<<"$out" ||
        failed "the costs are not solved again from the file"
    grep -q "^the model with them: [0-9.]* frames a second; model - measured: " <<<"$out" || failed "no model with the file's costs"
    grep -q "^with them the F100's range narrows from [0-9]* to [0-9]* to [0-9.]* to [0-9.]* frames a second: " <<<"$out" ||
        failed "it does not say how far the range narrows"
    # A file from before memory_fill_ms: still compared, saying what it lacks, the split then spanned.
    grep -v '^memory_fill_ms = ' "$scratch/measured.txt" >"$scratch/older.txt"
    out=$("$model" --measured "$scratch/older.txt" "$build" 2>&1) || { echo "$out"; failed "an older file: the model failed"; exit $fail; }
    grep -q "^measured: 74\.6 frames a second; model: " <<<"$out" || failed "an older file: no comparison line"
    grep -q "it has no memory_fill_ms" <<<"$out" || failed "an older file: it does not say it lacks memory_fill_ms"
    grep -q "^with them the F100's range narrows from " <<<"$out" || failed "an older file: no range from its figures"
    grep "^with them" <<<"$out" | sed 's/^/an older file: /'
    # A handheld that could not read /dev/mem still measured its frames: compared, saying what it lacked.
    sed -E 's/^(memtimex0|memtimex1|memcfgx|fclk_hz|emulated) = .*/\1 = unreadable/' "$scratch/measured.txt" >"$scratch/unread.txt"
    out=$("$model" --measured "$scratch/unread.txt" "$build" 2>&1) || { echo "$out"; failed "registers unreadable: the model failed"; exit $fail; }
    grep -q "^measured: 74\.6 frames a second; model: " <<<"$out" || failed "registers unreadable: no comparison line"
    [ "$(grep -c "could not be read\|could not tell" <<<"$out")" -eq 5 ] || failed "registers unreadable: not one line for each: $out"
    ;;
*)
    echo "unknown check $check"; exit 2 ;;
esac
exit $fail
