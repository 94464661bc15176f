#!/usr/bin/env bash
# The handheld zip.
#   gp2x_package_test.sh layout BUILD_DIR TARGET ZIP SOURCE_DIR
#     builds TARGET, then checks that ZIP holds exactly one folder charge/ with the game, its
#     launcher, the data as the game loads it, the README and the licence;
#   gp2x_package_test.sh refuses BUILD_DIR
#     checks that package-gp2x will not pack that build's binary, and says why.
set -euo pipefail

if [ "$1" = refuses ]; then
    build=$2
    if out=$(cmake --build "$build" --target package-gp2x 2>&1); then
        echo "package-gp2x packed a binary the handheld cannot run"; exit 1
    fi
    out=$(tr '\n' ' ' <<<"$out" | tr -s ' ')
    for want in "refusing to pack charge-gp2x.zip" "is a 64-bit x86-64 executable" "static 32-bit ARM" \
                "cmake/gp2x.cmake"; do
        grep -qF "$want" <<<"$out" || { echo "the refusal does not say \"$want\": $out"; exit 1; }
    done
    [ ! -e "$build/charge-gp2x.zip" ] || { echo "a charge-gp2x.zip was left behind"; exit 1; }
    exit 0
fi

build=$2 target=$3 zip=$4 src=$5
cmake --build "$build" --target "$target" >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd "$scratch" && cmake -E tar xf "$zip")

expected="charge
charge/LICENSE
charge/README.txt
charge/charge
charge/charge.gpe
charge/data
charge/data/images
charge/data/images/background.tga
charge/data/images/green.tga
charge/data/images/red.tga
charge/data/sounds
charge/data/sounds/change.wav
charge/data/sounds/fanfare.wav"
actual=$(cd "$scratch" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort)
if [ "$actual" != "$expected" ]; then
    echo "unexpected layout:"; diff <(echo "$expected") <(echo "$actual") || true
    exit 1
fi

fail=0
check() { "$@" || { echo "failed: $*"; fail=1; }; }
check cmp -s "$scratch/charge/charge" "$build/charge"
check cmp -s "$scratch/charge/charge.gpe" "$src/gp2x/charge.gpe"
check cmp -s "$scratch/charge/LICENSE" "$src/LICENSE"
for f in images/background.tga images/green.tga images/red.tga sounds/change.wav sounds/fanfare.wav; do
    check cmp -s "$scratch/charge/data/$f" "$src/data/$f"
done
check test -x "$scratch/charge/charge"
check test -x "$scratch/charge/charge.gpe"
check grep -q "charge.gpe" "$scratch/charge/README.txt"
exit $fail
