#!/usr/bin/env bash
# The handheld zip.
#   gp2x_package_test.sh layout BUILD_DIR TARGET ZIP SOURCE_DIR
#     builds TARGET, then checks that ZIP holds exactly one folder charge/ with the game (the build's
#     binary as it is), its launcher and icon, the measurement (charge-measure, the build's too) and
#     its launcher, the data as the game loads it, the README and the licence;
#   gp2x_package_test.sh refuses BUILD_DIR SOURCE_DIR
#     checks that package-gp2x packs none of the binaries the handheld cannot start (that build's
#     own, and Debian's EABI ones for ARM), and says what each is.
# On the handheld's release, whose tree and toolchain come in CHARGE_GP2X_RELEASE and CHARGE_OPEN2X
# (either empty: exit 77, as the checks cannot run here):
#   gp2x_package_test.sh release SOURCE_DIR
#     the same layout in the release's charge-gp2x.zip, with its game and measurement the release's
#     binaries stripped;
#   gp2x_package_test.sh kernel SOURCE_DIR
#     the packer takes the release's binaries, and refuses the game, or the measurement beside it,
#     once its ABI note asks for Linux 2.6.16;
#   gp2x_package_test.sh reproducible SOURCE_DIR
#     two packs of the release, a while apart, are the same zip byte for byte, its entries in order,
#     and its README names the commit it was built from.
set -euo pipefail
mode=$1
case $mode in
release | kernel | reproducible)
    build=${CHARGE_GP2X_RELEASE:-} tools=${CHARGE_OPEN2X:-} src=$2
    if [ -z "$build" ] || [ -z "$tools" ]; then
        echo "no handheld release to pack: its toolchain's sources are not at ../shared/open2x/"
        exit 77
    fi
    ;;
layout | refuses) build=$2 ;;
*) echo "unknown mode $mode"; exit 2 ;;
esac
. "$(dirname "$0")/../helpers/shell_test.sh"

# pack BINARY [MEASURE]: runs the release packer on the game BINARY and the measurement MEASURE;
# prints what it said.
pack() {
    cmake -DBINARY="$1" -DMEASURE="${2:-}" -DCHECK=ON -DSTRIP=arm-linux-gnueabi-strip -DSOURCE="$src" -DVERSION=test \
          -DZIP_PROGRAM="$(command -v zip)" -DZIP="$scratch/out.zip" -DWORK="$scratch/work" -P "$src/cmake/package_gp2x.cmake" 2>&1
}
# refused BINARY DESCRIPTION [GAME]: the packer refuses BINARY as the game (or, with GAME, as the
# measurement beside that game), saying what it is and what the handheld runs.
refused() {
    local out
    if out=$(pack "${3:-$1}" "${3:+$1}"); then
        failed "packed $1, which the handheld cannot start"; return
    fi
    out=$(tr '\n' ' ' <<<"$out" | tr -s ' ')
    for want in "refusing to pack out.zip" "$1 is $2, and" "static 32-bit ARM executable with the old ABI, for Linux 2.4" \
                "cmake/gp2x.cmake"; do
        grep -qF "$want" <<<"$out" || failed "the refusal of $(basename "$1") does not say \"$want\": $out"
    done
    [ ! -e "$scratch/out.zip" ] || failed "a zip was left behind for $(basename "$1")"
}

case $mode in
refuses)
    src=$3
    refused "$build/charge" "a 64-bit x86-64 executable"
    # The same release target in this build says so too.
    if out=$(cmake --build "$build" --target package-gp2x 2>&1); then
        failed "package-gp2x packed this build's binary"
    fi
    grep -qF "refusing to pack charge-gp2x.zip" <<<"$out" || failed "package-gp2x did not say why: $out"
    [ ! -e "$build/charge-gp2x.zip" ] || failed "a charge-gp2x.zip was left behind"
    printf 'int main(void) { return 0; }\n' >"$scratch/main.c"
    arm-linux-gnueabi-gcc -static "$scratch/main.c" -o "$scratch/eabi-static"
    arm-linux-gnueabi-gcc "$scratch/main.c" -o "$scratch/eabi-dynamic"
    refused "$scratch/eabi-static" "an EABI binary for Linux 3.2.0"
    refused "$scratch/eabi-dynamic" "a dynamically linked ARM executable"
    exit $fail
    ;;
kernel)
    pack "$build/charge" "$build/charge-measure" >"$scratch/said" ||
        failed "the release's binaries were refused: $(cat "$scratch/said")"
    # The first note is the ABI tag: name size, description size, type 1, "GNU", then the OS and
    # the oldest kernel as three words.
    cp "$build/charge" "$scratch/newer-kernel"
    offset=$(($(arm-linux-gnueabi-readelf -lW "$build/charge" | awk '$1 == "NOTE" { print $2; exit }')))
    [ "$(od -An -tx1 -j $((offset + 8)) -N 8 "$build/charge" | tr -d ' \n')" = 01000000474e5500 ] ||
        { failed "no ABI tag where its note begins"; exit $fail; }
    printf '\x02\x00\x00\x00\x06\x00\x00\x00\x10\x00\x00\x00' |
        dd of="$scratch/newer-kernel" bs=1 seek=$((offset + 20)) conv=notrunc status=none
    arm-linux-gnueabi-readelf -n "$scratch/newer-kernel" | grep -q 'ABI: 2.6.16' || failed "the note was not rewritten"
    refused "$scratch/newer-kernel" "a binary for Linux 2.6.16"
    # The measurement is checked as the game is.
    refused "$scratch/newer-kernel" "a binary for Linux 2.6.16" "$build/charge"
    exit $fail
    ;;
reproducible)
    cmake --build "$build" --target package-gp2x >/dev/null
    cp "$build/charge-gp2x.zip" "$scratch/first.zip"
    # Every file the packer copies is newer now, and the clock has moved on.
    sleep 1.1
    find "$src/gp2x" "$src/data" "$src/LICENSE" -type f -exec touch {} +
    cmake --build "$build" --target package-gp2x >/dev/null
    cmp "$scratch/first.zip" "$build/charge-gp2x.zip" || failed "two packs of the same build differ"
    entries=$(cmake -E tar tf "$build/charge-gp2x.zip")
    [ "$entries" = "$(LC_ALL=C sort <<<"$entries")" ] || failed "the zip's entries are not in order: $entries"
    (cd "$scratch" && cmake -E tar xf "$build/charge-gp2x.zip")
    commit=$(git -C "$src" rev-parse --short=12 HEAD 2>/dev/null || true)
    if [ -n "$commit" ]; then
        grep -q "commit $commit" "$scratch/charge/README.txt" || failed "README.txt does not name commit $commit:
$(tail -n 3 "$scratch/charge/README.txt")"
    fi
    exit $fail
    ;;
release) target=package-gp2x zip=$build/charge-gp2x.zip strip=$tools/bin/arm-open2x-linux-strip ;;
layout) target=$3 zip=$4 src=$5 strip="" ;;
esac

cmake --build "$build" --target "$target" >/dev/null
(cd "$scratch" && cmake -E tar xf "$zip")

expected="charge
charge/LICENSE
charge/README.txt
charge/charge
charge/charge-measure
charge/charge-measure.gpe
charge/charge.gpe
charge/charge.png
charge/data
charge/data/images
charge/data/images/background.tga
charge/data/images/green.tga
charge/data/images/red.tga
charge/data/sounds
charge/data/sounds/change.wav
charge/data/sounds/fanfare.wav"
actual=$(cd "$scratch" && find charge | LC_ALL=C sort)
if [ "$actual" != "$expected" ]; then
    echo "unexpected layout:"; diff <(echo "$expected") <(echo "$actual") || true
    exit 1
fi

check() { "$@" || failed "failed: $*"; }
for binary in charge charge-measure; do
    if [ -n "$strip" ]; then
        "$strip" -o "$scratch/stripped" "$build/$binary"
        check cmp -s "$scratch/charge/$binary" "$scratch/stripped"
        arm-linux-gnueabi-readelf -S "$scratch/charge/$binary" | grep -q '\.symtab' && failed "the packed $binary is not stripped"
    else
        check cmp -s "$scratch/charge/$binary" "$build/$binary"
    fi
    check test -x "$scratch/charge/$binary"
done
check cmp -s "$scratch/charge/charge.gpe" "$src/gp2x/charge.gpe"
check cmp -s "$scratch/charge/charge-measure.gpe" "$src/gp2x/charge-measure.gpe"
check cmp -s "$scratch/charge/charge.png" "$src/gp2x/charge.png"
check cmp -s "$scratch/charge/LICENSE" "$src/LICENSE"
for f in images/background.tga images/green.tga images/red.tga sounds/change.wav sounds/fanfare.wav; do
    check cmp -s "$scratch/charge/data/$f" "$src/data/$f"
done
check test -x "$scratch/charge/charge.gpe"
check test -x "$scratch/charge/charge-measure.gpe"
check grep -q "charge.gpe" "$scratch/charge/README.txt"
check grep -q "charge-measure.gpe" "$scratch/charge/README.txt"
exit $fail
