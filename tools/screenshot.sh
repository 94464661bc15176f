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

tools/build.sh screenshot charge
start_headless
# Debian's ImageMagick (another convert may come first on the PATH).
convert=/usr/bin/convert

# A lamp's centre pixel at X Y: green when it has far more green than red, red the other way round.
lamp_is() {
    local want=$1 rgb
    rgb=$(import -window root -crop "1x1+$2+$3" -depth 8 txt:- 2>/dev/null | sed -n 's/.*(\([0-9]*\),\([0-9]*\),.*/\1 \2/p')
    set -- $rgb
    [ -n "${2:-}" ] || return 1
    case $want in
        green) [ "$2" -gt $(($1 + 60)) ] ;;
        red) [ "$1" -gt $(($2 + 60)) ] ;;
    esac
}
# wait_for WANT X Y WHAT: until the lamp there shows WANT, for up to 15 s.
wait_for() {
    for _ in $(seq 150); do
        lamp_is "$1" "$2" "$3" && return 0
        sleep 0.1
    done
    echo "$4 never turned $1" >&2
    exit 1
}

# Two lamps lit: F held in green until the second lamp lights, whatever the pace.
build/charge 6000 2>/dev/null &
game=$!
wait_for green 224 192 "the light"
xdotool keydown f
wait_for green 48 192 "the second lamp"
xdotool keyup f
wait_for red 224 192 "the light"
mkdir -p docs
import -window root docs/screenshot.png
hold_key Escape 0.3
wait "$game"
"$convert" docs/screenshot.png -colorspace RGB -color-matrix \
    "0.367322 0.860646 -0.227968  0.280085 0.672501 0.047413  -0.011820 0.042940 0.968881" \
    -colorspace sRGB docs/screenshot-deuteranopia.png
echo "wrote docs/screenshot.png and docs/screenshot-deuteranopia.png"
