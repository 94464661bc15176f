#!/usr/bin/env bash
# Takes docs/screenshot.png from a real run of build/charge under Xvfb (F held briefly in green, so
# some lamps are lit, then the light red), and docs/screenshot-deuteranopia.png, the same frame as a
# player with deuteranopia sees it (Machado, Oliveira and Fernandes 2009, severity 1.0, in linear RGB).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/headless.sh

tools/build.sh screenshot charge
start_headless
# Debian's ImageMagick (another convert may come first on the PATH).
convert=/usr/bin/convert

# The light's centre pixel: green when it has far more green than red, red the other way round.
light_is() {
    local rgb
    rgb=$(import -window root -crop 1x1+224+192 -depth 8 txt:- 2>/dev/null | sed -n 's/.*(\([0-9]*\),\([0-9]*\),.*/\1 \2/p')
    set -- $rgb
    [ -n "${2:-}" ] || return 1
    case $want in
        green) [ "$2" -gt $(($1 + 60)) ] ;;
        red) [ "$1" -gt $(($2 + 60)) ] ;;
    esac
}
wait_for_light() {
    want=$1
    for _ in $(seq 100); do
        light_is && return 0
        sleep 0.1
    done
    echo "the light never turned $1" >&2
    exit 1
}

build/charge 1500 2>/dev/null &
game=$!
wait_for_light green
hold_key f 0.05
wait_for_light red
mkdir -p docs
import -window root docs/screenshot.png
hold_key Escape 0.3
wait "$game"
"$convert" docs/screenshot.png -colorspace RGB -color-matrix \
    "0.367322 0.860646 -0.227968  0.280085 0.672501 0.047413  -0.011820 0.042940 0.968881" \
    -colorspace sRGB docs/screenshot-deuteranopia.png
echo "wrote docs/screenshot.png and docs/screenshot-deuteranopia.png"
