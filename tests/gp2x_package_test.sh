#!/usr/bin/env bash
# The handheld zip: builds it, then checks that it holds exactly one folder charge/ with the
# game, its launcher, the data as the game loads it, the README and the licence.
# Usage: gp2x_package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 src=$2
cmake --build "$build" --target package-gp2x >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd "$scratch" && cmake -E tar xf "$build/charge-gp2x.zip")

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
