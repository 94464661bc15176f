#!/usr/bin/env bash
# Checks on the handheld release, built by the handheld's own toolchain
# (tools/handheld/open2x-toolchain.sh) with cmake/gp2x.cmake, and run under qemu-arm on an ARMv4T
# core (ti925t, the ARM920T's architecture). The release's tree and the toolchain's prefix come in
# CHARGE_GP2X_RELEASE and CHARGE_OPEN2X; either empty: skipped.
#   gp2x_release_test.sh toolchain   GCC 4.0.2 and binutils 2.16.1 built the game, every one of its
#                                    objects as gnu++98
#   gp2x_release_test.sh missing     cmake/gp2x.cmake names a missing compiler or config script,
#                                    once, and says what to install or pass
#   gp2x_release_test.sh binary      static 32-bit ARM, old ABI, for Linux 2.x
#   gp2x_release_test.sh armv4t      its whole text holds no ARMv5 or later instruction
#   gp2x_release_test.sh unpaced DESKTOP_PACING_OBJECT
#                                    the game holds none of the desktop's pacing code
#   gp2x_release_test.sh screen-ioctls
#                                    the game never asks the handheld's screen driver for the
#                                    retrace, which it would misread as an order
#   gp2x_release_test.sh usage       under qemu-arm: --help gives 0 with the usage, a bad interval 2
#                                    with the usage
#   gp2x_release_test.sh frames DESKTOP_FRAME_DUMP SOURCE
#                                    frame_dump under qemu-arm writes the desktop's bytes, from the
#                                    committed art and from stand-ins
#   gp2x_release_test.sh cost        on the emulated ARMv4T, the game's frame costs within 1 % of the
#                                    bare loop's instructions and bytes
#   gp2x_release_test.sh model SOURCE
#                                    the cycle model's figures are the ones docs/performance.md gives,
#                                    and the desktop's pace is its middle
# Exit 77: the check cannot run here.
set -euo pipefail
check=$1
build=${CHARGE_GP2X_RELEASE:-} prefix=${CHARGE_OPEN2X:-}
if [ -z "$build" ] || [ -z "$prefix" ]; then
    echo "no handheld toolchain: its sources (open2x-toolchain-src.tar.xz) are not at ../shared/open2x/;" \
         "tools/handheld/open2x-toolchain.sh says where to get them"
    exit 77
fi
target=arm-open2x-linux
tools=$prefix/bin/$target-
game=$build/charge
qemu=(qemu-arm -cpu ti925t)
. "$(dirname "$0")/../helpers/shell_test.sh"
# Each of the game's own objects, by the targets that hold them.
shopt -s nullglob
objects() {
    printf '%s\n' "$build"/CMakeFiles/{gpio_pad,game,platform,charge}.dir/src/*.o \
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
        "tools/handheld/open2x-toolchain.sh" "-DGP2X_PREFIX="
    # The real compiler with no config script beside it or on the PATH.
    mkdir -p "$scratch/bin"
    ln -s "${tools}g++" "$scratch/bin/arm-lone-linux-g++"
    ln -s "${tools}gcc" "$scratch/bin/arm-lone-linux-gcc"
    configure_says "$scratch/bin/arm-lone-linux-" "cannot find gp2x-allegro-config" "-DGP2X_ALLEGRO_PREFIX="
    ;;
binary)
    header=$("$readelf" -h -l "$game")
    grep -q 'Class: *ELF32' <<<"$header" || failed "not a 32-bit ELF"
    grep -q 'Machine: *ARM' <<<"$header" || failed "not an ARM executable"
    grep -q 'Type: *EXEC' <<<"$header" || failed "not a plain executable"
    ! grep -qE '^ *(INTERP|DYNAMIC) ' <<<"$header" || failed "dynamically linked"
    flags=$(sed -n 's/^ *Flags: *\(0x[0-9a-f]*\).*/\1/p' <<<"$header")
    [ $((flags >> 24)) -eq 0 ] || failed "EABI version $((flags >> 24)) in e_flags $flags, not the old ABI"
    ! "$readelf" -S "$game" | grep -q '\.ARM\.attributes' || failed "has EABI attributes"
    kernel=$("$readelf" -n "$game" | sed -n 's/^ *OS: Linux, ABI: //p')
    [[ $kernel == 2.[0-4].* ]] || failed "asks for Linux '$kernel', not 2.4 or older"
    echo "e_flags $flags, Linux $kernel"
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
    found=$(newer "$game")
    lines=$(wc -l <"$scratch/v4t")
    [ "$lines" -gt 100000 ] || failed "only $lines instructions disassembled"
    [ -z "$found" ] || { failed "instructions newer than ARMv4T in the release:"; head -n 20 <<<"$found"; }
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
    ;;
unpaced)
    # What the desktop's pace is made of: every symbol its object defines, but the weak ones that
    # any object may have, and the name of its setting.
    desktop_pacing=$2
    [ -f "$desktop_pacing" ] || { failed "no desktop pacing object at $desktop_pacing"; exit $fail; }
    symbols() { "$1" -C --defined-only "$2" | awk '$2 !~ /^[WwVv]$/ && $3 !~ /^\./ { $1 = ""; $2 = ""; sub(/^  /, ""); print }' | sort -u; }
    symbols nm "$desktop_pacing" >"$scratch/pacing"
    symbols arm-linux-gnueabi-nm "$build/charge" >"$scratch/release"
    [ "$(wc -l <"$scratch/pacing")" -ge 5 ] || failed "only $(wc -l <"$scratch/pacing") symbols in $desktop_pacing"
    [ "$(wc -l <"$scratch/release")" -gt 1000 ] || failed "only $(wc -l <"$scratch/release") symbols in the release's game"
    both=$(comm -12 "$scratch/pacing" "$scratch/release")
    [ -z "$both" ] || failed "the desktop's pacing code in the release's game: $both"
    ! grep -qa 'frames_per_second' "$build/charge" || failed "the release's game names the pace setting frames_per_second"
    echo "the desktop's pacing defines $(wc -l <"$scratch/pacing") symbols; the release's game, of its" \
         "$(wc -l <"$scratch/release"), defines $(grep -c . <<<"$both" || true) of them"
    ;;
screen-ioctls)
    # The handheld's framebuffer driver takes any ioctl it does not know itself as one of its own
    # orders, read from the caller's buffer; the library's retrace query is one (FBIOGET_VBLANK,
    # 0x80204612, which ARM code loads from a literal pool, so it would stand in the binary).
    vblank=$(python3 -c 'import sys; print(open(sys.argv[1], "rb").read().count(bytes.fromhex("12462080")))' "$build/charge")
    [ "$vblank" -eq 0 ] || failed "the release's game asks the screen driver for the retrace (FBIOGET_VBLANK) $vblank times"
    echo "the release's game holds FBIOGET_VBLANK $vblank times"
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
         "$(sed -n 's/^modelled: //p' <<<"$out")"
    ;;
model)
    # The model's figures as docs/performance.md gives them, against what the model computes now
    # from the plugin's counts, within rounding; and the desktop's pace, the model's middle.
    source=$2
    out=$("$(dirname "$0")/../../tools/handheld/model/arm-frame-cost.sh" "$build" 2>&1) || { echo "$out"; exit 1; }
    figures() { sed -n "s/^$1: [^0-9]*\([0-9.]*\) [^(]*(\([0-9.]*\) to \([0-9.]*\)[,)].*/\1 \2 \3/p"; }
    word=$(figures fitted <<<"$out") rate=$(figures modelled <<<"$out")
    climb=$(sed -n 's/^a climb to the fanfare[^:]*: \([0-9.]*\) s (\([0-9.]*\) to \([0-9.]*\)).*/\1 \2 \3/p' <<<"$out")
    [ -n "$word" ] && [ -n "$rate" ] && [ -n "$climb" ] || { failed "the model printed no figures: $out"; exit $fail; }
    docs=$source/docs/performance.md
    # row NAME: the middle and range that the docs' table of results gives for NAME.
    row() { sed -n "s/^| $1 | \([0-9.]*\)[^|]*| \([0-9.]*\) to \([0-9.]*\)[^|]*|.*/\1 \2 \3/p" "$docs"; }
    same() {
        awk -v a="$2" -v b="$3" 'BEGIN { n = split(a, x, " "); m = split(b, y, " "); if (n != 3 || m != 3) exit 1
            for (i = 1; i <= 3; i++) { d = x[i] - y[i]; if (d < 0) d = -d; if (d > 0.051 && d > 0.0051 * x[i]) exit 1 } }' ||
            failed "$1: the docs say '$3', the model computes '$2'"
    }
    same "the word cost fitted to the blit" "$word" "$(row 'a word written to the screen, fitted')"
    same "the game's frame rate" "$rate" "$(row "the game's frame rate")"
    same "a climb to the fanfare" "$climb" "$(row 'a climb to the fanfare')"
    middle=$(awk '{ printf "%.0f", $1 }' <<<"$rate")
    pace=$(sed -n 's/^set(CHARGE_MODELLED_FRAMES_PER_SECOND \([0-9]*\))$/\1/p' "$source/cmake/desktop_config.cmake")
    [ "$pace" = "$middle" ] || failed "the desktop's pace is $pace, the model's middle $middle"
    grep -q "modelled $middle frames a second" "$source/README.md" || failed "the README does not give the pace, $middle"
    echo "the model: a word to the screen $word cycles, the game $rate frames a second, a climb $climb s"
    ;;
*)
    echo "unknown check $check"; exit 2 ;;
esac
exit $fail
