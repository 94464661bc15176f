#!/usr/bin/env bash
# Takes docs/screenshot.png from a real run of build/charge under Xvfb (F held in green until two
# lamps are lit, then the light red), and docs/screenshot-deuteranopia.png, the same frame as a
# player with deuteranopia sees it (Machado, Oliveira and Fernandes 2009, severity 1.0, in linear RGB).
#
# Usage: tools/screenshot.sh
set -euo pipefail
case "${1:-}" in -h | --help) sed -n '2,/^set -e/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
cd "$(dirname "$0")/.."
. tools/lib/headless.sh

tools/build.sh screenshot charge screen_places
places=build/tests/helpers/screen_places
start_headless
# Debian's ImageMagick (another convert may come first on the PATH).
convert=/usr/bin/convert

# lamp_is green|red LAMP: the centre pixel of that lamp (light, second...) reads so, as the tests
# read it.
lamp_is() {
    local rgb want=${1:0:1} centre
    centre=($("$places" centre "$2"))
    rgb=$(import -window root -crop "1x1+${centre[0]}+${centre[1]}" -depth 8 txt:- 2>/dev/null |
        sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p')
    [ -n "$rgb" ] && [ "$("$places" hue $rgb)" = "$want" ]
}
# wait_for WANT LAMP: until that lamp shows WANT, for up to 15 s.
wait_for() {
    for _ in $(seq 150); do
        lamp_is "$1" "$2" && return 0
        sleep 0.1
    done
    if [ "$2" = light ]; then echo "the light never turned $1" >&2; else echo "the $2 lamp never turned $1" >&2; fi
    exit 1
}

# Two lamps lit: F held in green until the second lamp lights, whatever the pace.
build/charge 6000 2>/dev/null &
game=$!
wait_for green light
xdotool keydown f
wait_for green second
xdotool keyup f
wait_for red light
mkdir -p docs
import -window root docs/screenshot.png
hold_key Escape 0.3
wait "$game"
"$convert" docs/screenshot.png -colorspace RGB -color-matrix \
    "0.367322 0.860646 -0.227968  0.280085 0.672501 0.047413  -0.011820 0.042940 0.968881" \
    -colorspace sRGB docs/screenshot-deuteranopia.png
echo "wrote docs/screenshot.png and docs/screenshot-deuteranopia.png"
